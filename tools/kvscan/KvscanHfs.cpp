// kvscan scan --fs hfs: the HFS and HFS+ scan without a window. The volume is
// checked as the program checks it (header, alternate header, B-trees) and
// carved allocation block by allocation block; --start and --count count
// allocation blocks of the volume, as the program's scan region does.
#include "tools/kvscan/KvscanCommon.h"

#include "carving/MemoryCarveSink.h"
#include "carving/RawFileSys.h"
#include "devices/SectorReader.h"
#include "fs/hfs/QThreadScanVolume.h"
#include "store/FoundItemStore.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <algorithm>
#include <cstdio>

int ScanHfs(const ScanOptions& o, const VolumeChoice& v)
{
    if (!LoadScanHeaders(o)) return 1;
    DriveRecord d{};
    d.SetDevicePath(o.Source);
    d.SetName(o.Source);
    // Read through the volume's handle, in the unit the volume list gave.
    d.Handle = v.Handle;
    d.SectorSize = v.SectorSize;
    d.IsLogicalVolume = 1;
    d.FileSystemType = v.FsByte == kFsHfs ? kFsHfs : kFsOther;  // 0 takes the HFS+ path
    d.StartSector = v.Start;
    d.SectorCount = v.Count;
    MemoryCarveSink sink;
    ScanSession session;
    UseVolume(session, v);
    FoundItemStore& store = session.Store();
    StoreCarveSink storeSink(store);
    TeeCarveSink tee(sink, storeSink);
    QThreadScanVolume scan;
    scan.VolumeScanRequested = true;
    scan.SetSink(&tee);
    scan.PreviewSetting = [] { return false; };
    scan.SetDrive(d);
    const uint64_t first = o.Start;
    const uint64_t end = o.HaveCount ? (o.Count > UINT64_MAX - first ? UINT64_MAX : first + o.Count) : 0;
    scan.SetRange(QString::number(first), QString::number(end));
    bool nothing = false;
    QObject::connect(&scan, &QThreadScanVolume::CreateMacFileSysLog,
                     [&nothing](const QString& a, const QString& b, const QString& c) {
                         if (b == QLatin1String("Nothing is found ")) nothing = true;
                         QStringList parts;
                         for (const QString& p : {a, b, c})
                             if (!p.isEmpty()) parts << p.trimmed();
                         std::fprintf(stderr, "kvscan: %s\n", qPrintable(parts.join(QLatin1Char(' '))));
                     });

    QElapsedTimer t;
    t.start();
    {
        const StopOnSignalScope watch(*scan.Reader().Scan.Stop);
        scan.ScanVolume();
    }
    const qint64 ns = t.nsecsElapsed();

    // No HFS volume header to scan by: nothing could be scanned (said in the log above).
    int status = nothing ? 1 : 0;
    QHash<int64_t, QString> savedAs;
    if (!o.ExtractDir.isEmpty()) {
        SavingSource source;
        source.DevicePath = o.Source;
        source.Handle = o.Handle;
        source.Kind = kKindImageFixed;  // read as a fixed disk: a camera movie is one run
        if (ExtractStore(o, store, source, true, savedAs) != 0) status = 1;
    }
    PrintCarvedRows(sink, savedAs);
    std::fflush(stdout);
    if (KvscanSaveCarvedScan(o, v, sink) != 0) status = 1;

    const uint64_t spb = scan.SectorsPerBlock();
    std::fprintf(stderr, "kvscan: %s\n", qPrintable(RawFileSys::TotalSummaryText(scan.Totals())));
    if (!nothing && !scan.SourceStopped().Gone && first >= scan.VolumeBlocks()) {
        std::fprintf(stderr, "kvscan: --start %llu lies past the end: the volume holds %llu allocation block(s)\n",
                     static_cast<unsigned long long>(first), static_cast<unsigned long long>(scan.VolumeBlocks()));
        status = 1;
    }
    if (!nothing) SayWhenNothingFound(scan.Totals().FoundFiles);
    if (spb) {
        std::fprintf(stderr, "kvscan: %s, %u-byte allocation blocks (%llu sectors each), catalog nodes of %u bytes\n",
                     scan.Volume().IsPlus ? "HFS+" : "HFS", scan.Volume().BlockSize,
                     static_cast<unsigned long long>(spb), scan.CatalogNodeSize());
        // The carved range in bytes against a plain read of the same sectors.
        const uint64_t blocks = std::min<uint64_t>(end ? end : UINT64_MAX, scan.VolumeBlocks());
        const uint64_t sectors = blocks > first ? (blocks - first) * spb : 0;
        // The volume's start is in the disk's own sectors; the rest in 512-byte ones.
        const uint64_t base =
            v.Start * (v.SectorSize ? v.SectorSize : 512) / 512 + scan.Volume().FirstBlockSector + first * spb;
        const double carve = MegabytesPerSecond(sectors * 512, ns);
        std::fprintf(stderr, "kvscan: carving %.1f MB/s\n", carve);
        if (o.PlainRead) {
            const double plain = PlainReadSpeed(v.Handle.get(), base, sectors, 512);
            std::fprintf(stderr, "kvscan: plain read %.1f MB/s, ratio %.2f\n", plain, plain > 0 ? carve / plain : 0.0);
        }
    }
    // Said in the log above; the blocks past the source could not be read.
    if (scan.VolumePastSource()) status = 1;
    if (scan.UnreadableBlocks()) status = 1;
    // A source that went is told by its stop and the total of unreadable sectors alone.
    if (SayWhereScanStopped(scan.SourceStopped(), v)) status = 1;
    if (scan.UnreadableBlocks() && !scan.SourceStopped().Gone)
        std::fprintf(stderr, "kvscan: %llu allocation block(s) could not be read and were skipped\n",
                     static_cast<unsigned long long>(scan.UnreadableBlocks()));
    return status;
}
