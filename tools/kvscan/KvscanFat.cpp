// kvscan scan --fs fat: the FAT reader without a window.
#include "tools/kvscan/KvscanCommon.h"

#include "devices/SectorReader.h"
#include "fs/common/StoreListing.h"
#include "fs/fat/CDosPartition.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"

#include <QElapsedTimer>
#include <cstdio>

int ScanFat(const ScanOptions& o, const VolumeChoice& v)
{
    if (!LoadScanHeaders(o)) return 1;
    QElapsedTimer t;
    t.start();
    ScanSession session;
    FoundItemStore& store = session.Store();
    CDosPartition reader;
    ScanIntoStore(reader, session, o, v);
    const qint64 ns = t.nsecsElapsed();

    int status = 0;
    QHash<int64_t, QString> savedAs;
    if (!o.ExtractDir.isEmpty()) {
        SavingSource source;
        source.FsByte = kFsFat;
        source.DevicePath = o.Source;
        source.Handle = o.Handle;
        source.Fat = &reader;
        status = ExtractStore(o, store, source, false, savedAs);
    }

    PrintStoreRows(store, kFatRootId, kFatRootParentId, TimeEncoding::Dos, savedAs);
    std::fflush(stdout);
    if (KvscanSaveScan(o, v, store, &reader, nullptr, nullptr) != 0) status = 1;
    std::fprintf(stderr, "kvscan: %u file(s), %u folder(s), %llu bytes in %.3f s\n",
                 unsigned(reader.Totals().FoundFiles), unsigned(reader.Totals().FoundFolders),
                 static_cast<unsigned long long>(reader.Totals().FoundBytes), double(ns) / 1e9);
    SayWhenNothingFound(reader.Totals().FoundFiles);
    if (reader.BootDamaged) std::fprintf(stderr, "kvscan: no usable FAT boot sector; every sector was carved\n");
    if (reader.UnreadableCount) status = 1;
    // A source that went is told by its stop and the total of unreadable sectors alone.
    if (SayWhereScanStopped(reader.SourceStopped, v)) status = 1;
    if (reader.UnreadableCount && !reader.SourceStopped.Gone)
        std::fprintf(stderr, "kvscan: %llu read(s) failed and were skipped\n",
                     static_cast<unsigned long long>(reader.UnreadableCount));
    return status;
}
