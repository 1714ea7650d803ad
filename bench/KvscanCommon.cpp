// Helpers of the kvscan scan subcommands.
#include "bench/KvscanCommon.h"

#include "app/DateHelpers.h"
#include "carving/MemoryCarveSink.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "devices/GetVolume.h"
#include "fs/common/StoreListing.h"
#include "devices/SectorReader.h"
#include "platform/Source.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool ParseU64(const char* text, uint64_t& out)
{
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end || text[0] == '-') return false;
    out = v;
    return true;
}

QString CleanComponent(const QString& name)
{
    QString out;
    for (QChar c : name) {
        if (c == u'/' || c.unicode() < 0x20 || c.unicode() == 0x7F) continue;
        out.append(c);
    }
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) out = QStringLiteral("_") + out;
    while (out.toUtf8().size() > 255) out.chop(1);
    if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    return out;
}

QString TsvField(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
    return out;
}

int OpenFolderChain(int rootFd, const QStringList& parts)
{
    int fd = ::dup(rootFd);
    for (const QString& part : parts) {
        QByteArray name = CleanComponent(part).toUtf8();
        if (::mkdirat(fd, name.constData(), 0755) != 0 && errno != EEXIST) {
            ::close(fd);
            return -1;
        }
        int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    return fd;
}

int CreateExclusive(int dirFd, const QString& name, QString& used)
{
    int dot = name.lastIndexOf(QLatin1Char('.'));
    QString stem = dot > 0 ? name.left(dot) : name;
    QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 0; n < 10000; ++n) {
        used = n == 0 ? name : CleanComponent(stem + QStringLiteral(" (%1)").arg(n) + ext);
        int fd = ::openat(dirFd, used.toUtf8().constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

double MegabytesPerSecond(uint64_t bytes, qint64 nanoseconds)
{
    if (nanoseconds <= 0) return 0;
    return static_cast<double>(bytes) / 1048576.0 / (static_cast<double>(nanoseconds) / 1e9);
}

double PlainReadSpeed(const QString& source, uint64_t first, uint64_t count, uint32_t sectorSize)
{
    std::vector<uint8_t> buf(1 << 20);
    QElapsedTimer t;
    t.start();
    uint64_t offset = first * sectorSize, left = count * sectorSize, done = 0;
    while (left) {
        uint64_t chunk = std::min<uint64_t>(left, buf.size());
        int64_t n = ReadBytesAt(source, offset, buf.data(), chunk);
        if (n <= 0) {
            // A bad sector: step over it as the scan does.
            n = sectorSize;
        }
        offset += static_cast<uint64_t>(n);
        done += static_cast<uint64_t>(n);
        left -= std::min<uint64_t>(left, static_cast<uint64_t>(n));
    }
    return MegabytesPerSecond(done, t.nsecsElapsed());
}

void PrintTsvHeader()
{
    std::printf("id\tparent id\tkind\tname\tpath\tsize\tstart\tmodified\tcreated\tdeleted\tcarved\ttype label\n");
}

void PrintTsvRow(const TsvRow& r)
{
    std::printf("%lld\t%lld\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t%d\t%s\n", static_cast<long long>(r.Id),
                static_cast<long long>(r.ParentId), r.Folder ? "folder" : "file", qPrintable(TsvField(r.Name)),
                qPrintable(TsvField(r.Path)), r.Folder ? "" : qPrintable(QString::number(r.Size)),
                r.Folder ? "" : qPrintable(QString::number(r.Start)), qPrintable(TsvField(r.Modified)),
                qPrintable(TsvField(r.Created)), r.Deleted ? 1 : 0, r.Carved ? 1 : 0, qPrintable(TsvField(r.TypeLabel)));
}

TsvRow RowOf(const ListedItem& f)
{
    TsvRow r;
    r.Id = f.Id;
    r.ParentId = f.ParentId;
    r.Folder = f.Folder;
    r.Name = f.Name;
    r.Path = f.Path;
    r.Size = f.Size;
    r.Start = f.Start;
    r.Deleted = f.Deleted;
    r.Carved = f.Carved;
    r.TypeLabel = f.TypeLabel;
    return r;
}

bool LoadScanHeaders(const ScanOptions& o)
{
    LoadHeaderRecords(DefaultHeaderRecords());
    if (o.Headers.isEmpty()) return true;
    HeaderLoadResult r = LoadHeaderFile(o.Headers);
    if (!r.Opened) {
        std::fprintf(stderr, "kvscan: %s\n", qPrintable(r.Message));
        return false;
    }
    if (r.Refused) std::fprintf(stderr, "kvscan: %s\n", qPrintable(r.Message));
    return true;
}

bool ChooseVolume(const ScanOptions& o, VolumeChoice& v, uint8_t wantFs, bool wantHfs)
{
    std::shared_ptr<Source> src = SourceCache::Instance().Get(o.Source.toStdString());
    if (!src) {
        std::fprintf(stderr, "kvscan: cannot open %s\n", qPrintable(o.Source));
        return false;
    }
    FreeDriveList();
    DriveRecord* disk = NewDriveRecord();
    disk->Kind = kKindDrive;
    disk->SetDevicePath(o.Source);
    disk->SizeBytes = src->Size();
    disk->SectorSize = src->LogicalSectorSize() ? src->LogicalSectorSize() : 512;
    AppendDriveRecord(disk);
    g_driveListTail = disk;
    GetVol vol;
    vol.ReadPartitionMaps(disk);
    std::vector<DriveRecord*> rows;
    for (DriveRecord* r = g_driveListHead; r; r = r->Next)
        if (r->IsVolume() && !r->IsHidden) rows.push_back(r);
    DriveRecord* pick = nullptr;
    if (o.Volume) {
        if (o.Volume > rows.size()) {
            std::fprintf(stderr, "kvscan: %s has %zu volume(s); --volume %llu is not one\n", qPrintable(o.Source),
                         rows.size(), static_cast<unsigned long long>(o.Volume));
            FreeDriveList();
            return false;
        }
        pick = rows[o.Volume - 1];
    } else {
        // "HFS", "HFS+", "HFSX": an HFS+ volume carries no file-system byte of its own.
        auto isHfs = [](const DriveRecord* r) {
            return r->FileSystemType == kFsHfs || r->GetFsTag().startsWith(QLatin1String("HFS"));
        };
        for (DriveRecord* r : rows)
            if (!pick && (wantHfs ? isHfs(r) : wantFs != kFsOther && r->FileSystemType == wantFs)) pick = r;
        for (DriveRecord* r : rows)
            if (!pick && (r->FileSystemType != kFsOther || isHfs(r))) pick = r;
    }
    v.SectorSize = disk->SectorSize;
    if (pick) {
        v.Start = pick->StartSector;
        v.Count = pick->SectorCount;
        v.FsByte = pick->FileSystemType;
        v.Hfs = pick->FileSystemType == kFsHfs || pick->GetFsTag().startsWith(QLatin1String("HFS"));
        if (pick->SectorSize) v.SectorSize = pick->SectorSize;
    } else {
        v.Start = 0;
        v.Count = src->Size() / v.SectorSize;
        // A bare HFS-family volume with no map: its signature at byte 1,024.
        uint8_t sig[2] = {};
        if (ReadBytesAt(o.Source, 1024, sig, 2) == 2) {
            v.Hfs = (sig[0] == 'B' && sig[1] == 'D') || (sig[0] == 'H' && (sig[1] == '+' || sig[1] == 'X'));
            if (sig[0] == 'B' && sig[1] == 'D') v.FsByte = kFsHfs;
        }
    }
    FreeDriveList();
    return true;
}

QString DosIso(uint32_t date, uint32_t time)
{
    DateTimeFields f;
    if (!DecodeDosDateTime(f, time, date)) return {};
    // By hand: a volume has hundreds of thousands of stamps. A decoded DOS
    // stamp is 1980..2107 with two-digit fields, so the widths are exact.
    char16_t s[20];
    const auto put = [&s](int at, unsigned v, int width) {
        for (int i = width - 1; i >= 0; --i, v /= 10) s[at + i] = char16_t(u'0' + v % 10);
    };
    put(0, f.Year, 4);
    s[4] = u'-';
    put(5, f.Month, 2);
    s[7] = u'-';
    put(8, f.Day, 2);
    s[10] = u'T';
    put(11, f.Hour, 2);
    s[13] = u':';
    put(14, f.Minute, 2);
    s[16] = u':';
    put(17, f.Second, 2);
    s[19] = u'Z';
    return QString(reinterpret_cast<const QChar*>(s), 20);
}

// Copies one carved file out of the source; false (and no file left) on any failure.
static bool ExtractCarvedFile(int rootFd, const QString& source, const MemoryCarveSink& sink,
                              const MemoryCarveSink::Item& item, uint32_t sectorSize)
{
    QStringList parts = sink.PathParts(item.ParentId);
    int dirFd = OpenFolderChain(rootFd, parts);
    if (dirFd < 0) {
        std::fprintf(stderr, "kvscan: cannot create the folder for %s: %s\n", qPrintable(item.Name), std::strerror(errno));
        return false;
    }
    QString used;
    int fd = CreateExclusive(dirFd, CleanComponent(item.Name), used);
    if (fd < 0) {
        std::fprintf(stderr, "kvscan: cannot create %s: %s\n", qPrintable(item.Name), std::strerror(errno));
        ::close(dirFd);
        return false;
    }
    std::vector<uint8_t> buf(1 << 20);
    bool ok = item.Start <= UINT64_MAX / sectorSize;
    uint64_t offset = ok ? item.Start * sectorSize : 0, left = item.Size;
    while (left && ok) {
        uint64_t chunk = std::min<uint64_t>(left, buf.size());
        int64_t n = ReadBytesAt(source, offset, buf.data(), chunk);
        if (n != static_cast<int64_t>(chunk)) {
            std::fprintf(stderr, "kvscan: %s: the source cannot be read at byte %llu\n", qPrintable(item.Name),
                         static_cast<unsigned long long>(offset + (n > 0 ? static_cast<uint64_t>(n) : 0)));
            ok = false;
            break;
        }
        ok = WriteAll(fd, buf.data(), static_cast<size_t>(chunk));
        if (!ok) std::fprintf(stderr, "kvscan: %s: write failed: %s\n", qPrintable(used), std::strerror(errno));
        offset += chunk;
        left -= chunk;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlinkat(dirFd, used.toUtf8().constData(), 0);
    ::close(dirFd);
    return ok;
}

void PrintCarvedRows(const MemoryCarveSink& sink)
{
    PrintTsvHeader();
    for (const MemoryCarveSink::Item& it : sink.Items()) {
        TsvRow r;
        r.Id = it.Id;
        r.ParentId = it.ParentId;
        r.Folder = it.IsFolder;
        r.Name = it.Name;
        r.Path = sink.PathOf(it.Id);
        r.Size = it.Size;
        r.Start = it.Start;
        r.Carved = !it.IsFolder;
        r.TypeLabel = it.TypeLabel;
        PrintTsvRow(r);
    }
}

int ExtractCarvedFiles(const ScanOptions& o, const MemoryCarveSink& sink, uint32_t sectorSize)
{
    const int rootFd = ::open(QFile::encodeName(o.ExtractDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        std::fprintf(stderr, "kvscan: cannot open %s: %s\n", qPrintable(o.ExtractDir), std::strerror(errno));
        return 1;
    }
    int failed = 0, written = 0;
    for (const MemoryCarveSink::Item& it : sink.Items()) {
        if (it.IsFolder) continue;
        if (ExtractCarvedFile(rootFd, o.Source, sink, it, sectorSize))
            ++written;
        else
            ++failed;
    }
    ::close(rootFd);
    std::fprintf(stderr, "kvscan: %d file(s) written, %d failed\n", written, failed);
    return failed ? 1 : 0;
}
