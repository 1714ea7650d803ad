// kvscan scan: runs the program's readers and carver on a device or image
// without a window and prints what they find, one TSV row per file and folder.
#include "bench/Kvscan.h"
#include "bench/KvscanCommon.h"

#include "app/GlobalApp.h"
#include "carving/MemoryCarveSink.h"
#include "carving/RawFileSys.h"
#include "devices/SectorReader.h"
#include "platform/Source.h"
#include "store/FoundItemStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns void so that callers can write "return Usage(), 2": the comma drops the call's result
// and yields 2.
void Usage()
{
    KvscanUsage(stderr);
}

} // namespace

// Carves a sector range without looking at any file system. The range is clamped first, the carver
// then fills two sinks, and extraction, rows, saved scan and speed figures follow from those.
int ScanRaw(const ScanOptions& o)
{
    const uint32_t sectorSize = 512;
    std::shared_ptr<Source> src = SourceCache::Instance().Get(o.Source.toStdString());
    if (!src) {
        std::fprintf(stderr, "kvscan: cannot open %s\n", qPrintable(o.Source));
        return 1;
    }
    if (!LoadScanHeaders(o)) return 1;
    // A partial sector at the end is not counted: 1300 bytes make 2 sectors.
    uint64_t sectors = src->Size() / sectorSize;
    // A start past the end becomes the end, which keeps the subtractions from sectors below from
    // wrapping.
    uint64_t first = std::min(o.Start, sectors);
    uint64_t count = o.HaveCount ? o.Count : sectors - first;
    // The sum is held at UINT64_MAX instead of wrapping. It may still lie beyond the source, so
    // later figures use min(end, sectors).
    uint64_t end = count > UINT64_MAX - first ? UINT64_MAX : first + count;

    MemoryCarveSink sink;
    FoundItemStore store;
    StoreCarveSink storeSink(store);
    // Each result goes two ways: the memory sink supplies the printed rows and the saved scan, the
    // store supplies the extraction.
    TeeCarveSink tee(sink, storeSink);
    RawFileSys engine;
    engine.Sink = &tee;
    engine.PreviewSetting = [] { return false; };
    engine.CarveThreads = o.Threads;
    QObject::connect(&engine, &RawFileSys::SectorUnreadable, [](quint64 s) {
        std::fprintf(stderr, "kvscan: sector %llu cannot be read; skipped\n", static_cast<unsigned long long>(s));
    });
    GlobalApp::StopRequested = false;
    QElapsedTimer t;
    t.start();
    engine.CarveSectors(first, end, o.Source);
    qint64 ns = t.nsecsElapsed();
    // Only sectors that exist count towards the speed. With 1000 sectors, a start of 900 and a
    // count of 500, end is 1400 but scanned is 100 * 512 = 51200 bytes.
    uint64_t scanned = std::min(end, sectors) > first ? (std::min(end, sectors) - first) * uint64_t(sectorSize) : 0;

    int status = engine.SourceUnavailable ? 1 : 0;
    QHash<int64_t, QString> savedAs;
    if (!o.ExtractDir.isEmpty()) {
        SavingSource source;
        source.DevicePath = o.Source;
        source.SectorSize = sectorSize;
        source.Kind = kKindImageFixed;  // read as a fixed disk: a camera movie is one run
        // A failed extraction changes only the exit status; the rows and the saved scan still
        // follow.
        if (ExtractStore(o, store, source, true, savedAs) != 0) status = 1;
    }
    PrintCarvedRows(sink, savedAs);
    std::fflush(stdout);
    VolumeChoice whole;
    whole.Start = first;
    // This cannot go below zero, because first is at most sectors and end is at least first.
    whole.Count = std::min(end, sectors) - first;
    whole.SectorSize = sectorSize;
    if (KvscanSaveCarvedScan(o, whole, sink) != 0) status = 1;

    std::fprintf(stderr, "kvscan: %s\n", qPrintable(engine.TotalsText()));
    if (engine.UnreadableCount)
        std::fprintf(stderr, "kvscan: %llu sector(s) could not be read and were skipped\n",
                     static_cast<unsigned long long>(engine.UnreadableCount));
    double carve = MegabytesPerSecond(scanned, ns);
    std::fprintf(stderr, "kvscan: carving %.1f MB/s (%u thread(s))\n", carve, engine.LastScanWorkers + 1);
    if (o.PlainRead) {
        // The plain read covers the same range as the carve, cut at the end of the source, so that
        // the two speeds can be compared.
        double plain = PlainReadSpeed(o.Source, first, std::min(count, sectors - first), sectorSize);
        std::fprintf(stderr, "kvscan: plain read %.1f MB/s, ratio %.2f\n", plain, plain > 0 ? carve / plain : 0.0);
    }
    return status;
}



// Parses the options, checks source and destination, then hands over to one reader or to the raw
// carve. A bad command line returns 2, an unusable source or destination 1; otherwise the scan's
// own result goes through ReportUnreadableSectors.
int KvscanScan(int argc, char** argv)
{
    ScanOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not see the value as an
        // option or a source. Returns null, after a message, when there is none.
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
            // Tells a given count from a missing one; without it ScanRaw runs to the end of the
            // source.
            o.HaveCount = true;
        } else if (a == "--extract") {
            const char* v = value("--extract");
            if (!v) return 2;
            o.ExtractDir = QString::fromUtf8(v);
        } else if (a == "--headers") {
            const char* v = value("--headers");
            if (!v) return 2;
            o.Headers = QString::fromUtf8(v);
        } else if (a == "--save-scan") {
            const char* v = value("--save-scan");
            if (!v) return 2;
            o.SaveScan = QString::fromUtf8(v);
        } else if (a == "--threads") {
            uint64_t n = 0;
            if (!ParseU64(value("--threads"), n) || n > 64) return Usage(), 2;
            o.Threads = static_cast<unsigned>(n);
        } else if (a == "--plain-read") {
            o.PlainRead = true;
        } else if (a == "--help" || a == "-h") {
            KvscanUsage(stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            // A leading dash marks an unknown option, so a source whose name starts with one has
            // to be given as ./-name.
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
    // Source and destination are both checked before scanning starts, so a bad path does not
    // surface only after a long scan.
    if (!KvscanSourceUsable(o.Source.toUtf8().constData())) return 1;
    if (!ExtractDestinationAllowed(o)) return 1;
    if (!o.ExtractDir.isEmpty()) {
        // Made when missing (with its parents); only something else in its place is refused.
        const QFileInfo dir(o.ExtractDir);
        if (dir.exists() && !dir.isDir()) {
            std::fprintf(stderr, "kvscan: --extract %s: it exists and is not a folder\n", qPrintable(o.ExtractDir));
            return 2;
        }
    }
    // Raw mode skips ChooseVolume, so its range comes straight from --start and --count.
    if (o.Fs == QLatin1String("raw")) return ReportUnreadableSectors(o.Source, ScanRaw(o));
    struct Reader {
        const char* Name;
        uint8_t FsByte;
        // The readers share this signature, so adding one takes a row in the table below. The
        // function pointer also serves to recognise the HFS reader.
        int (*Scan)(const ScanOptions&, const VolumeChoice&);
    };
    static const Reader readers[] = {
        {"fat", kFsFat, ScanFat},
        {"exfat", kFsExFat, ScanExFat},
        {"ntfs", kFsNtfs, ScanNtfs},
        {"hfs", kFsHfs, ScanHfs},
    };
    const bool automatic = o.Fs == QLatin1String("auto");
    const Reader* chosen = nullptr;
    for (const Reader& r : readers)
        if (o.Fs == QLatin1String(r.Name)) chosen = &r;
    // Only "auto" and the names in the table pass; "raw" has already been handled above.
    if (!automatic && !chosen) {
        Usage();
        return 2;
    }
    VolumeChoice v;
    // Automatic mode has no reader yet and passes kFsOther. The last argument is true only when
    // HFS was asked for by name.
    if (!ChooseVolume(o, v, chosen ? chosen->FsByte : uint8_t(kFsOther), chosen && chosen->Scan == ScanHfs)) return 1;
    // HFS is recognised by its own flag, which takes precedence over the file-system byte; the
    // other volumes are matched by that byte.
    if (automatic)
        for (const Reader& r : readers)
            if (v.Hfs ? r.Scan == ScanHfs : v.FsByte == r.FsByte) chosen = &r;
    // Without a file-system reader that claims the volume, a scan is a raw carve.
    if (!chosen) {
        std::fprintf(stderr, "kvscan: %s holds no volume or file system that kvscan reads; carving it raw\n",
                     qPrintable(o.Source));
        return ReportUnreadableSectors(o.Source, ScanRaw(o));
    }
    return ReportUnreadableSectors(o.Source, chosen->Scan(o, v));
}

// Refuses folders, sources that do not open and sources whose first bytes all fail to read, and
// says which on stderr.
bool KvscanSourceUsable(const char* source)
{
    const QString path = QString::fromUtf8(source);
    if (QFileInfo(path).isDir()) {
        std::fprintf(stderr, "kvscan: %s is a folder, not a device or disk image\n", source);
        return false;
    }
    std::shared_ptr<Source> src = SourceCache::Instance().Get(path.toStdString());
    // Refused only when none of its first sectors reads: a bad boot sector
    // leaves the backup copies to the readers.
    uint8_t probe[8192];
    // At most 8192 bytes are probed, or the whole source if it is smaller. An empty source gives n
    // = 0 and is accepted without a read.
    const size_t n = src ? size_t(std::min<uint64_t>(sizeof probe, src->Size())) : 0;
    // The result is compared as a count of bytes that could not be read: with n = 8192, a result
    // of 512 still passes and 8192 is refused.
    if (!src || (n && src->ReadAround(0, probe, n) >= n)) {
        std::fprintf(stderr, "kvscan: cannot open %s for reading: %s\n", source,
                     src ? "its first sectors cannot be read" : std::strerror(errno));
        return false;
    }
    return true;
}
