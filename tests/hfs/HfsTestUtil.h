#pragma once
// A hand-made HFS+ volume for the tests (no mkfs.hfsplus on Debian 12): a
// volume header, an extents-overflow file and a catalog file whose header
// nodes pass their checks, and room for planted files. Beside it what the
// scan tests share: a drive record, the files under Photos, the thread's
// end signals and log lines.

#include "devices/DriveRecord.h"
#include "fs/hfs/QThreadScanVolume.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace hfstest {

inline void Be16(QByteArray& b, qsizetype off, uint16_t v)
{
    b[off] = char(v >> 8);
    b[off + 1] = char(v);
}
inline void Be32(QByteArray& b, qsizetype off, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[off + i] = char(v >> (24 - 8 * i));
}
inline void Be64(QByteArray& b, qsizetype off, uint64_t v)
{
    Be32(b, off, uint32_t(v >> 32));
    Be32(b, off + 4, uint32_t(v));
}

// A B-tree header node of nodeSize bytes at off: three records, the first at 14.
inline void HeaderNode(QByteArray& b, qsizetype off, uint32_t nodeSize, uint32_t totalNodes, uint32_t root = 1)
{
    b[off + 8] = 1;  // header node
    Be16(b, off + 10, 3);
    Be16(b, off + 14, 1);     // depth
    Be32(b, off + 16, root);  // root
    Be32(b, off + 24, root);  // first leaf
    Be32(b, off + 28, root);  // last leaf
    Be16(b, off + 32, uint16_t(nodeSize));
    Be16(b, off + 34, 10);
    Be32(b, off + 36, totalNodes);
    Be16(b, off + nodeSize - 2, 14);
    Be16(b, off + nodeSize - 4, 120);
    Be16(b, off + nodeSize - 6, 248);
}

struct PlusLayout {
    uint32_t BlockSize = 4096;
    uint32_t ExtentsStart = 1, ExtentsBlocks = 2;  // two nodes of 4,096
    uint32_t CatalogStart = 3, CatalogBlocks = 4;  // four nodes of 4,096
    uint32_t NodeSize = 4096;
};

// Header fields of a fork: total blocks and one extent.
inline void Fork(QByteArray& h, qsizetype off, uint32_t blockSize, uint32_t start, uint32_t blocks)
{
    Be64(h, off, uint64_t(blocks) * blockSize);
    Be32(h, off + 12, blocks);
    Be32(h, off + 16, start);
    Be32(h, off + 20, blocks);
}

// The 512-byte volume header alone.
inline QByteArray PlusHeader(const PlusLayout& l, uint32_t totalBlocks)
{
    QByteArray h(512, '\0');
    h[0] = 'H';
    h[1] = '+';
    Be16(h, 2, 4);
    Be32(h, 40, l.BlockSize);
    Be32(h, 44, totalBlocks);
    Fork(h, 192, l.BlockSize, l.ExtentsStart, l.ExtentsBlocks);
    Fork(h, 272, l.BlockSize, l.CatalogStart, l.CatalogBlocks);
    return h;
}

// A whole volume of bytes (a multiple of the block size) with both headers.
inline QByteArray PlusVolume(qsizetype bytes, const PlusLayout& l = {})
{
    QByteArray v(bytes, '\0');
    const uint32_t total = uint32_t(bytes / l.BlockSize);
    const QByteArray h = PlusHeader(l, total);
    v.replace(1024, 512, h);
    v.replace(bytes - 1024, 512, h);  // the alternate header
    HeaderNode(v, qsizetype(l.ExtentsStart) * l.BlockSize, l.NodeSize, l.ExtentsBlocks * l.BlockSize / l.NodeSize);
    HeaderNode(v, qsizetype(l.CatalogStart) * l.BlockSize, l.NodeSize, l.CatalogBlocks * l.BlockSize / l.NodeSize);
    return v;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline DriveRecord Volume(const QString& path, uint8_t fsType, uint64_t sectors)
{
    DriveRecord d{};
    d.SetDevicePath(path);
    d.SetName(QStringLiteral("Test volume, 40 MB"));
    d.IsLogicalVolume = 1;
    d.FileSystemType = fsType;
    d.StartSector = 0;
    d.SectorCount = sectors;
    return d;
}

// Files under Photos by type-folder name: their start sectors.
inline std::map<QString, std::set<uint64_t>> PhotoFiles(const FoundItemStore& store)
{
    std::map<QString, std::set<uint64_t>> out;
    for (FoundFileInfo* folder : store.Children(PhotosFolderId))
        for (FoundFileInfo* file : store.Children(folder->Id)) out[folder->Name].insert(file->Start);
    return out;
}

struct Events {
    std::mutex Mutex;
    QStringList Names;
    QStringList Log;
    void Attach(QThreadScanVolume& t)
    {
        auto add = [this](const char* n) {
            return [this, n] {
                std::lock_guard<std::mutex> lock(Mutex);
                Names << QString::fromLatin1(n);
            };
        };
        QObject::connect(&t, &QThreadScanVolume::AbortProcess, &t, add("Abort"), Qt::DirectConnection);
        QObject::connect(&t, &QThreadScanVolume::CompleteProcess, &t, add("Complete"), Qt::DirectConnection);
        QObject::connect(&t, &QThreadScanVolume::CheckIfNoDataFound, &t, add("NoData?"), Qt::DirectConnection);
        QObject::connect(
            &t, &QThreadScanVolume::CreateMacFileSysLog, &t,
            [this](const QString& a, const QString& b, const QString& c) {
                std::lock_guard<std::mutex> lock(Mutex);
                Log << a + QLatin1Char('|') + b + QLatin1Char('|') + (c.isEmpty() ? QString() : QStringLiteral("t"));
            },
            Qt::DirectConnection);
    }
};

}  // namespace hfstest
