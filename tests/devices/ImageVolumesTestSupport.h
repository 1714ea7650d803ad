#pragma once
// Helpers of the tests of disk images as sources: the whole-disk images of
// tests/fixtures/devices/make_image_volumes.sh, made once per test binary,
// and image files made from a bare disk by appending a trailer.

#include "tests/TestProcess.h"
#include "devices/DiskImageTrailer.h"
#include "devices/DriveRecord.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>

namespace devtest {

inline QString ImageFixtureDir()
{
    static const QString made = RunFixtureScript(QStringLiteral("devices/make_image_volumes.sh"), 600000);
    return made;
}

inline QString Mine(const char* name) { return ImageFixtureDir() + QLatin1Char('/') + QLatin1String(name); }

inline DiskImageTrailer Trailer(uint64_t count, uint32_t kind, uint32_t sectorSize)
{
    DiskImageTrailer t;
    t.SectorCount = count;
    t.MediaKind = kind;
    t.SectorSize = sectorSize;
    t.SetCreatedOn(QStringLiteral("Mon Dec 14 2026 , 14:21:16"));
    return t;
}

inline bool AppendBytes(const QString& path, const uint8_t* bytes, size_t n)
{
    QFile f(path);
    if (!f.open(QIODevice::Append)) return false;
    return f.write(reinterpret_cast<const char*>(bytes), qint64(n)) == qint64(n);
}

// A sparse copy of a bare disk with a trailer behind it, as the imaging run
// writes it: count = the disk's bytes in 512-byte units.
inline QString MakeDmg(const QString& bare, const QString& dmg, uint32_t sectorSize = 512,
                       uint32_t kind = kKindImageFixed)
{
    QFile::remove(dmg);
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), bare, dmg}) != 0) return {};
    auto bytes = SerializeDiskImageTrailer(Trailer(uint64_t(QFileInfo(bare).size()) / 512, kind, sectorSize));
    return AppendBytes(dmg, bytes.data(), bytes.size()) ? dmg : QString();
}

}  // namespace devtest
