// kvscan scan: runs the program's readers and carver on a device or image
// without a window and prints what they find, one TSV row per file and folder.
#include "tools/kvscan/Kvscan.h"
#include "tools/kvscan/KvscanCommon.h"

#include "carving/MemoryCarveSink.h"
#include "carving/RawFileSys.h"
#include "devices/SectorReader.h"
#include "fs/common/FsReader.h"
#include "platform/Source.h"
#include "platform/SourceHandle.h"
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

void Usage() { KvscanUsage(stderr); }

// A bad argument: what is wrong with it, then the usage; status 2.
int BadArgument(const QString& what)
{
    std::fprintf(stderr, "kvscan: %s\n", qPrintable(what));
    Usage();
    return 2;
}

}  // namespace

// Returns 0 when the range may be scanned and 1 after saying why not, so a caller can return any
// non-zero result as its exit status. The end is exclusive: with 100 units a start of 99 passes
// and 100 is refused. A count that runs past the end is not refused here.
int CheckScanRange(const ScanOptions& o, uint64_t units, const char* unitName)
{
    // Count means something only together with HaveCount, which tells a typed 0 from no --count at
    // all.
    if (o.HaveCount && o.Count == 0) {
        std::fprintf(stderr, "kvscan: --count 0 asks for no %s; nothing is scanned\n", unitName);
        return 1;
    }
    if (o.Start >= units) {
        std::fprintf(stderr, "kvscan: --start %llu lies past the end: %s holds %llu %s\n",
                     static_cast<unsigned long long>(o.Start), qPrintable(o.Source),
                     static_cast<unsigned long long>(units), unitName);
        return 1;
    }
    return 0;
}

// Wraps the status of a finished run. The scan is done by the time the signal is looked at, so a
// run cut short by a signal ends with 1 even when its own status was 0.
int SayWhenStopped(int status)
{
    if (!StopSignal()) return status;
    std::fprintf(stderr, "kvscan: stopped by %s before the end of the run\n", StopSignalName());
    return 1;
}

void SayWhenNothingFound(uint64_t files)
{
    if (files == 0) std::fprintf(stderr, "kvscan: no files found\n");
}

// Returns false and prints nothing while the source is still there. Otherwise it turns the stop,
// counted in the reader's own unit, into sectors of the volume, so that it can be set beside the
// volume's end.
bool SayWhereScanStopped(const SourceStop& stop, const VolumeChoice& v)
{
    if (!stop.Gone) return false;
    const uint64_t unit = v.SectorSize ? v.SectorSize : 512;
    const uint64_t own = stop.Unit ? stop.Unit : unit;
    uint64_t at = stop.AtSector;
    // Stop 80 in units of 512 bytes becomes sector 80 * 512 / 4096 = 10 of a volume with
    // 4,096-byte sectors. When the byte offset does not fit in 64 bits, the largest sector number
    // whose offset does fit is taken instead.
    if (own != unit) at = at > UINT64_MAX / own ? UINT64_MAX / unit : at * own / unit;
    const uint64_t end = v.Count > UINT64_MAX - v.Start ? UINT64_MAX : v.Start + v.Count;
    std::fprintf(stderr, "kvscan: the scan stopped at sector %llu of %llu: the source cannot be read (%s)\n",
                 static_cast<unsigned long long>(at), static_cast<unsigned long long>(end),
                 stop.Error ? std::strerror(stop.Error) : "no reason given");
    return true;
}

// Carves the sectors from first up to end, then extracts, prints the rows, saves the scan and
// reports totals and speed. A failed extraction or save does not cut the later steps short; it
// only turns the status to 1.
int ScanRaw(const ScanOptions& o)
{
    const uint32_t sectorSize = 512;
    const SourceHandle& src = o.Handle;
    if (!src) {
        std::fprintf(stderr, "kvscan: cannot open %s\n", qPrintable(o.Source));
        return 1;
    }
    if (!LoadScanHeaders(o)) return 1;
    // Only whole sectors count: a source of 1,300 bytes has two, and its last 276 bytes are left
    // out of the range.
    uint64_t sectors = src->Size() / sectorSize;
    if (const int bad = CheckScanRange(o, sectors, "512-byte sectors")) return bad;
    uint64_t first = std::min(o.Start, sectors);
    uint64_t count = o.HaveCount ? o.Count : sectors - first;
    // A large --count may put end far beyond the source; the sum saturates instead of wrapping.
    // Amounts are therefore taken from min(end, sectors): with first 10, count 1,000 and 100
    // sectors, scanned is 90 * 512 = 46,080 bytes.
    uint64_t end = count > UINT64_MAX - first ? UINT64_MAX : first + count;

    MemoryCarveSink sink;
    ScanSession session;
    FoundItemStore& store = session.Store();
    StoreCarveSink storeSink(store);
    // The engine has one sink, but two are needed: the rows, the file count and the saved scan are
    // taken from sink, while ExtractStore works on the session's store.
    TeeCarveSink tee(sink, storeSink);
    RawFileSys engine;
    engine.Src = src;
    engine.Sink = &tee;
    engine.PreviewSetting = [] { return false; };
    engine.CarveThreads = o.Threads;
    // The runs of unreadable sectors are told once, at the end, from the source.
    engine.LogUnreadable = false;
    engine.Stop = &session.Stop();
    // Declared after session so that it is destroyed first: its destructor puts the earlier token
    // back before this session's token goes. A signal that came while the source was being opened
    // is passed on here, before carving starts.
    const StopOnSignalScope watch(session.Stop());
    QElapsedTimer t;
    t.start();
    engine.CarveSectors(first, end, o.Source);
    // Read right after the carve, so that extraction, printing and saving do not count towards the
    // carving speed.
    qint64 ns = t.nsecsElapsed();
    uint64_t scanned = std::min(end, sectors) > first ? (std::min(end, sectors) - first) * uint64_t(sectorSize) : 0;

    int status = engine.SourceUnavailable ? 1 : 0;
    QHash<int64_t, QString> savedAs;
    // Extraction comes before the rows are printed because PrintCarvedRows takes savedAs; without
    // --extract that map stays empty.
    if (!o.ExtractDir.isEmpty()) {
        SavingSource source;
        source.DevicePath = o.Source;
        source.Handle = o.Handle;
        source.SectorSize = sectorSize;
        source.Kind = kKindImageFixed;  // read as a fixed disk: a camera movie is one run
        if (ExtractStore(o, store, source, true, savedAs) != 0) status = 1;
    }
    PrintCarvedRows(sink, savedAs);
    // Standard output may be buffered while standard error is not; flushing keeps the rows ahead
    // of the totals when both go to one terminal.
    std::fflush(stdout);
    VolumeChoice whole;
    whole.Start = first;
    // The saved range is clipped to the source. It cannot drop below zero, as CheckScanRange has
    // refused a start at or past the last sector and end is not below first.
    whole.Count = std::min(end, sectors) - first;
    whole.SectorSize = sectorSize;
    if (KvscanSaveCarvedScan(o, whole, sink) != 0) status = 1;

    std::fprintf(stderr, "kvscan: %s\n", qPrintable(engine.TotalsText()));
    uint64_t carvedFiles = 0;
    // Folders are not counted, so a carve that yields folders alone still says that no files were
    // found.
    for (const MemoryCarveSink::Item& it : sink.Items()) carvedFiles += it.IsFolder ? 0 : 1;
    SayWhenNothingFound(carvedFiles);
    // Sectors that could not be read or were passed over make the status 1 although the rows found
    // were printed.
    if (engine.UnreadableCount || engine.PassedOver) status = 1;
    if (engine.SourceUnavailable)
        std::fprintf(stderr, "kvscan: the scan stopped at sector %llu of %llu: the source cannot be read (%s)\n",
                     static_cast<unsigned long long>(engine.StoppedAtSector), static_cast<unsigned long long>(end),
                     engine.LastReadError ? std::strerror(engine.LastReadError) : "no reason given");
    double carve = MegabytesPerSecond(scanned, ns);
    std::fprintf(stderr, "kvscan: carving %.1f MB/s (%u thread(s))\n", carve, engine.LastScanWorkers + 1);
    // The second read covers the same sectors as the carve, clipped to the source, so the two
    // speeds compare. A plain speed of 0 gives a ratio of 0.00 instead of a division by zero.
    if (o.PlainRead) {
        double plain = PlainReadSpeed(src.get(), first, std::min(count, sectors - first), sectorSize);
        std::fprintf(stderr, "kvscan: plain read %.1f MB/s, ratio %.2f\n", plain, plain > 0 ? carve / plain : 0.0);
    }
    return status;
}

// Parses the options, checks the source, picks a reader and checks the output paths before handing
// over to one scan function. A command line that cannot be used ends with 2, and a source that
// cannot be used with 1. Here argv[0] is the word "scan", so options start at 1.
int KvscanScan(int argc, char** argv)
{
    // From the start: a signal while the source is opened stops the run at its first step.
    WatchStopSignals();
    ScanOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i onto the value, so the loop does not see it as an argument of its own. Whatever
        // follows the option is taken, even a word that begins with a dash.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kvscan: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        // A number option: its value, or why not.
        auto number = [&](const char* name, uint64_t& out, bool zeroAllowed) -> bool {
            const char* v = value(name);
            if (!v) return false;
            // Volume numbers start at 1, so 0 is refused for --volume. --start and --count accept
            // 0 here; a count of 0 is turned down later by CheckScanRange, with its own message
            // and status 1.
            if (ParseU64(v, out) && (zeroAllowed || out != 0)) return true;
            std::fprintf(stderr, "kvscan: %s takes a whole number%s, not \"%s\"\n", name, zeroAllowed ? "" : " from 1",
                         v);
            return false;
        };
        if (a == "--fs") {
            const char* v = value("--fs");
            if (!v) return 2;
            o.Fs = QString::fromUtf8(v);
        } else if (a == "--volume") {
            if (!number("--volume", o.Volume, false)) return Usage(), 2;
        } else if (a == "--start") {
            if (!number("--start", o.Start, true)) return Usage(), 2;
        } else if (a == "--count") {
            if (!number("--count", o.Count, true)) return Usage(), 2;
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
            // The limit is checked on the 64-bit value before the cast below, so that a huge
            // number cannot be cut down to a small one.
            if (!ParseU64(value("--threads"), n) || n > 64) return Usage(), 2;
            o.Threads = static_cast<unsigned>(n);
        } else if (a == "--plain-read") {
            o.PlainRead = true;
        } else if (a == "--help" || a == "-h") {
            KvscanUsage(stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            // This branch comes before the SOURCE branch, so a path that begins with a dash, or a
            // lone dash, is an unknown option; such a file can be given as ./-name.
            return BadArgument(QStringLiteral("unknown option %1").arg(QString::fromUtf8(argv[i])));
        } else if (o.Source.isEmpty()) {
            o.Source = QString::fromUtf8(argv[i]);
        } else {
            return BadArgument(
                QStringLiteral("scan takes one SOURCE; %1 is one too many").arg(QString::fromUtf8(argv[i])));
        }
    }
    if (o.Source.isEmpty()) return BadArgument(QStringLiteral("scan needs a SOURCE (a device or disk image)"));
    // A new reader has to be named here, in the message below and in the readers table further
    // down; a name missing from this list is refused before the table is searched.
    static const QStringList kinds{"auto", "fat", "exfat", "ntfs", "hfs", "raw"};
    if (!kinds.contains(o.Fs))
        return BadArgument(QStringLiteral("--fs takes auto, fat, exfat, ntfs, hfs or raw, not \"%1\"").arg(o.Fs));
    if (const int bad = CheckHeaderFile(o.Headers)) return bad;
    // An empty image passes this check, as there is nothing to probe, and is then refused by the
    // next one, which can name its size.
    if (!KvscanSourceUsable(o.Source.toUtf8().constData())) return 1;
    if (!KvscanSourceHoldsASector(o.Source)) return 1;
    o.Handle = OpenSourceHandle(o.Source.toStdString());
    if (!o.ExtractDir.isEmpty()) {
        // Made when missing (with its parents); only something else in its place is refused.
        const QFileInfo dir(o.ExtractDir);
        if (dir.exists() && !dir.isDir())
            return BadArgument(QStringLiteral("--extract %1: it exists and is not a folder").arg(o.ExtractDir));
    }
    // Checked against the bytes the run reads: a carve from its first sector
    // on (a file found near the end is read past it), a volume its own.
    auto writesAllowed = [&o](uint64_t offset, uint64_t length) {
        // The first refusal wins, with the extraction folder checked before the scan file.
        if (const int refused = WritePathAllowed(o.Source, o.ExtractDir, "--extract", offset, length)) return refused;
        return WritePathAllowed(o.Source, o.SaveScan, "--save-scan", offset, length);
    };
    // Start 2048 gives byte 1,048,576. If the product does not fit in 64 bits, the check starts at
    // byte 0, which covers more of the source and not less.
    const uint64_t carveFrom = o.Start <= UINT64_MAX / 512 ? o.Start * 512 : 0;
    if (o.Fs == QLatin1String("raw")) {
        if (const int refused = writesAllowed(carveFrom, UINT64_MAX)) return refused;
        // The calls run from the inside out: the scan, then the report on unreadable sectors, then
        // the notice that a signal stopped the run.
        return SayWhenStopped(ReportUnreadableSectors(o.Handle.get(), ScanRaw(o)));
    }
    struct Reader {
        const char* Name;
        uint8_t FsByte;
        int (*Scan)(const ScanOptions&, const VolumeChoice&);
    };
    // One row ties together the name typed after --fs, the byte that marks the file system in a
    // volume record, and the function that scans it.
    static const Reader readers[] = {
        {"fat", kFsFat, ScanFat},
        {"exfat", kFsExFat, ScanExFat},
        {"ntfs", kFsNtfs, ScanNtfs},
        {"hfs", kFsHfs, ScanHfs},
    };
    const bool automatic = o.Fs == QLatin1String("auto");
    const Reader* chosen = nullptr;
    // With auto no name matches, so chosen stays null and ChooseVolume is given kFsOther; the
    // reader is then picked from the volume that it returns.
    for (const Reader& r : readers)
        if (o.Fs == QLatin1String(r.Name)) chosen = &r;
    VolumeChoice v;
    if (!ChooseVolume(o, v, chosen ? chosen->FsByte : uint8_t(kFsOther), chosen && chosen->Scan == ScanHfs)) return 1;
    if (automatic)
        for (const Reader& r : readers)
            if (v.Hfs ? r.Scan == ScanHfs : v.FsByte == r.FsByte) chosen = &r;
    // Without a file-system reader that claims the volume, a scan is a raw carve.
    if (!chosen) {
        if (const int refused = writesAllowed(carveFrom, UINT64_MAX)) return refused;
        std::fprintf(stderr, "kvscan: %s holds no volume or file system that kvscan reads; carving it raw\n",
                     qPrintable(o.Source));
        return SayWhenStopped(ReportUnreadableSectors(o.Handle.get(), ScanRaw(o)));
    }
    if (chosen->Scan != ScanHfs) {
        // These readers check their boot sector against the whole volume and
        // read it from there: a part of it would be no volume at all.
        if (const int bad = CheckScanRange(o, v.Count, "sectors of the volume")) return bad;
        // For a volume of 1,000 sectors, --count 1000 or more asks for the whole and passes, while
        // --count 999 or a start of 1 ends here with status 2.
        if (o.Start != 0 || (o.HaveCount && o.Count < v.Count)) {
            std::fprintf(stderr,
                         "kvscan: --start/--count: the %s reader scans its whole volume (%llu sectors) from its "
                         "boot sector and cannot take a part of it; --fs raw carves any region\n",
                         chosen->Name, static_cast<unsigned long long>(v.Count));
            return 2;
        }
    } else if (o.HaveCount && o.Count == 0) {
        // The HFS reader takes a range in allocation blocks, whose number is not known here. Only
        // a count of 0 can be judged, and CheckScanRange tests that first, so the unit limit is
        // never reached.
        return CheckScanRange(o, UINT64_MAX, "allocation blocks");
    }
    const uint64_t unit = v.SectorSize ? v.SectorSize : 512;
    // A volume at sector 2048 with 1,000 sectors of 512 bytes is checked as 512,000 bytes from
    // byte 1,048,576. When the count is 0 or a product would overflow, the output paths are
    // checked against the whole source instead.
    const bool bounded = v.Count && v.Start <= UINT64_MAX / unit && v.Count <= UINT64_MAX / unit;
    if (const int refused = writesAllowed(bounded ? v.Start * unit : 0, bounded ? v.Count * unit : UINT64_MAX))
        return refused;
    return SayWhenStopped(ReportUnreadableSectors(o.Handle.get(), chosen->Scan(o, v)));
}

// A source that cannot be opened counts as 0 bytes and is refused like one that is too short;
// exactly 512 bytes is enough.
bool KvscanSourceHoldsASector(const QString& source)
{
    std::shared_ptr<Source> src = SourceCache::Instance().Get(source.toStdString());
    const uint64_t bytes = src ? src->Size() : 0;
    if (bytes >= 512) return true;
    std::fprintf(stderr, "kvscan: %s holds %llu byte(s), less than one sector; nothing to scan\n", qPrintable(source),
                 static_cast<unsigned long long>(bytes));
    return false;
}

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
    // A source shorter than the buffer is probed only as far as it goes: 600 bytes for an image of
    // 600.
    const size_t n = src ? size_t(std::min<uint64_t>(sizeof probe, src->Size())) : 0;
    // The result of ReadAround is taken as the number of bytes that could not be read, so the
    // source is refused only when it reaches n. The test for n keeps an empty source from failing
    // here, as 0 >= 0 would hold.
    if (!src || (n && src->ReadAround(0, probe, n) >= n)) {
        std::fprintf(stderr, "kvscan: cannot open %s for reading: %s\n", source,
                     src ? "its first sectors cannot be read" : std::strerror(errno));
        return false;
    }
    return true;
}
