// kvscan scan --fs exfat: the exFAT reader without a window.
#include "tools/kvscan/KvscanCommon.h"

#include "devices/SectorReader.h"
#include "fs/common/StoreListing.h"
#include "fs/fat/exfat/CexFAT.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"

#include <QElapsedTimer>
#include <cstdio>

// Scans one exFAT volume into a session's store, hands the store and the reader to
// FinishStoreScan, then reports totals and trouble on stderr. A failed header load ends the run
// with 1 before any scanning. The status starts as FinishStoreScan's result, and the later checks
// can only set it to 1, so an earlier failure is never cleared.
int ScanExFat(const ScanOptions& o, const VolumeChoice& v)
{
    if (!LoadScanHeaders(o)) return 1;
    QElapsedTimer t;
    t.start();
    ScanSession session;
    FoundItemStore& store = session.Store();
    CexFAT reader;
    ScanIntoStore(reader, session, o, v);
    const uint64_t foundBytes = reader.Totals().FoundBytes;
    const uint32_t foundFiles = reader.Totals().FoundFiles, foundFolders = reader.Totals().FoundFolders;
    // Taken before FinishStoreScan, so the printed time and rate cover the scan alone.
    const qint64 ns = t.nsecsElapsed();

    SavingSource source;
    source.FsByte = kFsExFat;
    // A bare pointer to the local reader, which must outlive the FinishStoreScan call below.
    source.ExFat = &reader;
    int status = FinishStoreScan(o, v, store, source, kExFatRootId, kExFatRootParentId, TimeEncoding::ExFat);
    const uint64_t bytes = v.Count * v.SectorSize;
    std::fprintf(stderr, "kvscan: %u file(s), %u folder(s), %llu bytes in %.3f s (%.1f MB/s over the volume)\n",
                 unsigned(foundFiles), unsigned(foundFolders), static_cast<unsigned long long>(foundBytes),
                 double(ns) / 1e9, MegabytesPerSecond(bytes, ns));
    SayWhenNothingFound(foundFiles);
    if (reader.BootDamaged)
        std::fprintf(stderr, "kvscan: no usable exFAT boot region; the volume's %llu sectors were carved\n",
                     static_cast<unsigned long long>(reader.CarvedSectors));
    // Clusters and sectors are added together, so the message below speaks of reads, not of either
    // unit.
    const uint64_t unreadable = reader.UnreadableClusterCount + reader.UnreadableSectorCount;
    if (unreadable || reader.VolumePastSource) status = 1;
    // A source that went is told by its stop and the total of unreadable sectors alone.
    if (SayWhereScanStopped(reader.SourceStopped, v)) status = 1;

    if (unreadable && !reader.SourceStopped.Gone)
        std::fprintf(stderr, "kvscan: %llu read(s) failed and were skipped\n",
                     static_cast<unsigned long long>(unreadable));
    return status;
}
