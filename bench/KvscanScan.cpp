// kvscan scan: runs the program's carver on a device or image without a
// window and prints what it finds, one TSV row per file and folder.
#include "bench/Kvscan.h"

#include "app/GlobalApp.h"
#include "carving/MemoryCarveSink.h"
#include "carving/RawFileSys.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "app/DateHelpers.h"
#include "devices/DriveRecord.h"
#include "devices/GetVolume.h"
#include "fs/fat/FatListing.h"
#include "devices/SectorReader.h"
#include "platform/Source.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QFile>
#include <QStringList>
#include <QObject>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    QString Fs = QStringLiteral("auto");
    QString Source;
    QString ExtractDir;
    QString Headers;
    uint64_t Start = 0;
    uint64_t Count = 0;
    bool HaveCount = false;
    uint64_t Volume = 0;  // 1-based row of `kvscan volumes`; 0 none chosen
};

void Usage()
{
    std::fprintf(stderr,
                 "usage: kvscan scan [--fs auto|fat|exfat|ntfs|hfs|raw] [--volume N (1 = first row of kvscan volumes)]\n"
                 "                   [--start S] [--count C]\n"
                 "                   [--extract DIR] [--headers HEADERFILE] SOURCE\n");
}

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

// A name from the disk as one path component: no '/', NUL or control
// characters, never "." or "..", at most 255 bytes of UTF-8.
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

// Opens (creating as needed) the folder chain below root, never following a link.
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

// Creates name in dirFd exclusively; a clash gets " (1)", " (2)" ... before the suffix.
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

// Copies one carved file out of the source; false (and no file left) on any failure.
bool ExtractFile(int rootFd, const QString& source, const MemoryCarveSink& sink, const MemoryCarveSink::Item& item,
                 uint32_t sectorSize)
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
    uint64_t offset = item.Start * sectorSize, left = item.Size;
    bool ok = true;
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

double MegabytesPerSecond(uint64_t bytes, qint64 nanoseconds)
{
    if (nanoseconds <= 0) return 0;
    return static_cast<double>(bytes) / 1048576.0 / (static_cast<double>(nanoseconds) / 1e9);
}

// A plain sequential read of the same range, for the speed ratio.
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

int ScanRaw(const Options& o)
{
    const uint32_t sectorSize = 512;
    std::shared_ptr<Source> src = SourceCache::Instance().Get(o.Source.toStdString());
    if (!src) {
        std::fprintf(stderr, "kvscan: cannot open %s\n", qPrintable(o.Source));
        return 1;
    }
    if (o.Headers.isEmpty()) {
        LoadHeaderRecords(DefaultHeaderRecords());
    } else {
        HeaderLoadResult r = LoadHeaderFile(o.Headers);
        if (!r.Opened) {
            std::fprintf(stderr, "kvscan: %s\n", qPrintable(r.Message));
            return 1;
        }
        if (r.Refused) std::fprintf(stderr, "kvscan: %s\n", qPrintable(r.Message));
    }
    uint64_t sectors = src->Size() / sectorSize;
    uint64_t first = std::min(o.Start, sectors);
    uint64_t count = o.HaveCount ? o.Count : sectors - first;
    uint64_t end = count > UINT64_MAX - first ? UINT64_MAX : first + count;

    double plain = PlainReadSpeed(o.Source, first, std::min(count, sectors - first), sectorSize);

    MemoryCarveSink sink;
    RawFileSys engine;
    engine.Sink = &sink;
    engine.PreviewSetting = [] { return false; };
    QObject::connect(&engine, &RawFileSys::SectorUnreadable, [](quint64 s) {
        std::fprintf(stderr, "kvscan: sector %llu cannot be read; skipped\n", static_cast<unsigned long long>(s));
    });
    GlobalApp::StopRequested = false;
    QElapsedTimer t;
    t.start();
    engine.CarveSectors(first, end, o.Source);
    qint64 ns = t.nsecsElapsed();
    uint64_t scanned = std::min(end, sectors) > first ? (std::min(end, sectors) - first) * uint64_t(sectorSize) : 0;

    std::printf("id\tparent id\tkind\tname\tpath\tsize\tstart\tmodified\tcreated\tdeleted\tcarved\ttype label\n");
    for (const MemoryCarveSink::Item& it : sink.Items()) {
        std::printf("%lld\t%lld\t%s\t%s\t%s\t%s\t%s\t\t\t0\t%d\t%s\n", static_cast<long long>(it.Id),
                    static_cast<long long>(it.ParentId), it.IsFolder ? "folder" : "file",
                    qPrintable(TsvField(it.Name)), qPrintable(TsvField(sink.PathOf(it.Id))),
                    it.IsFolder ? "" : qPrintable(QString::number(it.Size)),
                    it.IsFolder ? "" : qPrintable(QString::number(it.Start)), it.IsFolder ? 0 : 1,
                    qPrintable(TsvField(it.TypeLabel)));
    }
    std::fflush(stdout);

    std::fprintf(stderr, "kvscan: %s\n", qPrintable(engine.TotalsText()));
    if (engine.UnreadableCount)
        std::fprintf(stderr, "kvscan: %llu sector(s) could not be read and were skipped\n",
                     static_cast<unsigned long long>(engine.UnreadableCount));
    double carve = MegabytesPerSecond(scanned, ns);
    std::fprintf(stderr, "kvscan: carving %.1f MB/s, plain read %.1f MB/s, ratio %.2f\n", carve, plain,
                 plain > 0 ? carve / plain : 0.0);

    int status = engine.SourceUnavailable ? 1 : 0;
    if (!o.ExtractDir.isEmpty()) {
        int rootFd = ::open(QFile::encodeName(o.ExtractDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0) {
            std::fprintf(stderr, "kvscan: cannot open %s: %s\n", qPrintable(o.ExtractDir), std::strerror(errno));
            return 1;
        }
        int failed = 0, written = 0;
        for (const MemoryCarveSink::Item& it : sink.Items()) {
            if (it.IsFolder) continue;
            if (ExtractFile(rootFd, o.Source, sink, it, sectorSize))
                ++written;
            else
                ++failed;
        }
        ::close(rootFd);
        std::fprintf(stderr, "kvscan: %d file(s) written, %d failed\n", written, failed);
        if (failed) status = 1;
    }
    return status;
}

struct VolumeChoice {
    uint64_t Start = 0;
    uint64_t Count = 0;
    uint32_t SectorSize = 512;
    uint8_t FsByte = kFsOther;
};

// The volume to scan: row N of the partition-map readers' list, else the
// first FAT volume, else the whole source as one volume.
bool ChooseVolume(const Options& o, VolumeChoice& v)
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
        for (DriveRecord* r : rows)
            if (r->FileSystemType == kFsFat) {
                pick = r;
                break;
            }
    }
    v.SectorSize = disk->SectorSize;
    if (pick) {
        v.Start = pick->StartSector;
        v.Count = pick->SectorCount;
        v.FsByte = pick->FileSystemType;
        if (pick->SectorSize) v.SectorSize = pick->SectorSize;
    } else {
        v.Start = 0;
        v.Count = src->Size() / v.SectorSize;
    }
    FreeDriveList();
    return true;
}

// A DOS date and time word as ISO 8601; the words hold no zone, so they are shown as UTC.
QString DosIso(uint32_t date, uint32_t time)
{
    DateTimeFields f;
    if (!DecodeDosDateTime(f, time, date)) return {};
    return QString::asprintf("%04u-%02u-%02uT%02u:%02u:%02uZ", f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second);
}

int ScanFat(const Options& o, const VolumeChoice& v)
{
    LoadHeaderRecords(DefaultHeaderRecords());
    if (!o.Headers.isEmpty()) {
        HeaderLoadResult r = LoadHeaderFile(o.Headers);
        if (!r.Opened) {
            std::fprintf(stderr, "kvscan: %s\n", qPrintable(r.Message));
            return 1;
        }
    }
    g_sectorSize = v.SectorSize;
    GlobalApp::StopRequested = false;
    QElapsedTimer t;
    t.start();
    const FatListing list = ListFatVolume(o.Source, v.Start, v.Count);
    const qint64 ns = t.nsecsElapsed();
    std::printf("id\tparent id\tkind\tname\tpath\tsize\tstart\tmodified\tcreated\tdeleted\tcarved\ttype label\n");
    for (const FatListedItem& f : list.Items) {
        std::printf("%lld\t%lld\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t0\t%s\n", static_cast<long long>(f.Id),
                    static_cast<long long>(f.ParentId), f.Folder ? "folder" : "file", qPrintable(TsvField(f.Name)),
                    qPrintable(TsvField(f.Path)), f.Folder ? "" : qPrintable(QString::number(f.Size)),
                    f.Folder ? "" : qPrintable(QString::number(f.Start)), qPrintable(DosIso(f.Times[0], f.Times[2])),
                    qPrintable(DosIso(f.Times[1], f.Times[3])), f.Deleted ? 1 : 0, qPrintable(TsvField(f.TypeLabel)));
    }
    std::fflush(stdout);
    std::fprintf(stderr, "kvscan: %u file(s), %u folder(s), %llu bytes in %.3f s\n",
                 unsigned(GlobalApp::FoundFileCount), unsigned(GlobalApp::FoundFolderCount),
                 static_cast<unsigned long long>(GlobalApp::FoundBytesTotal), double(ns) / 1e9);
    if (list.BootDamaged) std::fprintf(stderr, "kvscan: no usable FAT boot sector\n");
    if (list.UnreadableCount)
        std::fprintf(stderr, "kvscan: %llu read(s) failed and were skipped\n",
                     static_cast<unsigned long long>(list.UnreadableCount));
    if (!o.ExtractDir.isEmpty()) std::fprintf(stderr, "kvscan: --extract is not built for --fs fat yet\n");
    return list.BootDamaged ? 1 : 0;
}

} // namespace

int KvscanScan(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kvscan: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--fs") {
            const char* v = value("--fs");
            if (!v) return 2;
            o.Fs = QString::fromUtf8(v);
        } else if (a == "--volume") {
            if (!ParseU64(value("--volume"), o.Volume) || o.Volume == 0) return Usage(), 2;
        } else if (a == "--start") {
            if (!ParseU64(value("--start"), o.Start)) return Usage(), 2;
        } else if (a == "--count") {
            if (!ParseU64(value("--count"), o.Count)) return Usage(), 2;
            o.HaveCount = true;
        } else if (a == "--extract") {
            const char* v = value("--extract");
            if (!v) return 2;
            o.ExtractDir = QString::fromUtf8(v);
        } else if (a == "--headers") {
            const char* v = value("--headers");
            if (!v) return 2;
            o.Headers = QString::fromUtf8(v);
        } else if (!a.empty() && a[0] == '-') {
            Usage();
            return 2;
        } else if (o.Source.isEmpty()) {
            o.Source = QString::fromUtf8(argv[i]);
        } else {
            Usage();
            return 2;
        }
    }
    if (o.Source.isEmpty()) {
        Usage();
        return 2;
    }
    if (o.Fs == QLatin1String("raw")) return ScanRaw(o);
    if (o.Fs == QLatin1String("fat") || o.Fs == QLatin1String("auto")) {
        VolumeChoice v;
        if (!ChooseVolume(o, v)) return 1;
        if (o.Fs == QLatin1String("fat") || v.FsByte == kFsFat) return ScanFat(o, v);
        // Without a file-system reader that claims the volume, a scan is a raw carve.
        if (o.Fs == QLatin1String("auto")) return ScanRaw(o);
    }
    std::fprintf(stderr, "kvscan scan: --fs %s is not built yet\n", qPrintable(o.Fs));
    return 2;
}
