// kvscan scan --fs fat: the FAT reader without a window.
#include "tools/kvscan/KvscanCommon.h"

#include "devices/SectorReader.h"
#include "fs/common/StoreListing.h"
#include "fs/fat/CDosPartition.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"

#include <QElapsedTimer>
#include <cstdio>

// Scans one FAT volume into a session's store, then passes that store and the reader to
// FinishStoreScan before the summary goes to stderr. Nothing is scanned when the headers fail to
// load. FinishStoreScan gives the first status; unreadable places or an early stop can then turn
// it into 1, never back to 0.
int ScanFat(const ScanOptions& o, const VolumeChoice& v)
{
    if (!LoadScanHeaders(o)) return 1;
    QElapsedTimer t;
    t.start();
    ScanSession session;
    FoundItemStore& store = session.Store();
    CDosPartition reader;
    ScanIntoStore(reader, session, o, v);
    // The clock is read before FinishStoreScan, so its work does not count as scan time.
    const qint64 ns = t.nsecsElapsed();

    SavingSource source;
    source.FsByte = kFsFat;
    source.Fat = &reader;
    int status = FinishStoreScan(o, v, store, source, kFatRootId, kFatRootParentId, TimeEncoding::Dos);
    std::fprintf(stderr, "kvscan: %u file(s), %u folder(s), %llu bytes in %.3f s\n",
                 unsigned(reader.Totals().FoundFiles), unsigned(reader.Totals().FoundFolders),
                 static_cast<unsigned long long>(reader.Totals().FoundBytes), double(ns) / 1e9);
    SayWhenNothingFound(reader.Totals().FoundFiles);
    if (reader.BootDamaged)
        std::fprintf(stderr, "kvscan: no usable FAT boot sector; the volume's %llu sectors were carved\n",
                     static_cast<unsigned long long>(reader.CarvedSectors));
    if (reader.UnreadableCount) status = 1;
    // A source that went is told by its stop and the total of unreadable sectors alone.
    if (SayWhereScanStopped(reader.SourceStopped, v)) status = 1;
    // The status was already raised above whether or not the source went; only the message is held
    // back here.
    if (reader.UnreadableCount && !reader.SourceStopped.Gone)
        std::fprintf(stderr, "kvscan: %llu read(s) failed and were skipped\n",
                     static_cast<unsigned long long>(reader.UnreadableCount));
    return status;
}
