// kvscan scan --fs fat: the FAT reader without a window.
#include "bench/KvscanCommon.h"

#include "app/GlobalApp.h"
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
    // Store and reader both stay alive past the scan: extraction looks items up in the store and
    // hands the reader to the saver, and KvscanSaveScan takes both.
    FoundItemStore store;
    CDosPartition reader;
    const std::vector<ListedItem> items = ScanIntoStore(reader, store, o, v, kFatRootId, kFatRootParentId);
    const qint64 ns = t.nsecsElapsed();

    int status = 0;
    // One empty text per row, so that savedAs[i] is valid below without --extract too.
    std::vector<QString> savedAs(items.size());
    // Extraction comes before the printing because each row shows where its file was saved.
    if (!o.ExtractDir.isEmpty())
        status = ExtractListed(o, items, store, [&](FileSaver& s, FoundFileInfo& f, const SaveFolder& to) {
            s.SaveFatFile(reader, f, to);
        }, savedAs);

    PrintTsvHeader();
    for (size_t i = 0; i < items.size(); ++i) {
        TsvRow r = RowOf(items[i]);
        SetTimes(r, items[i].Times, TimeEncoding::Dos);
        r.SavedAs = savedAs[i];
        PrintTsvRow(r);
    }
    std::fflush(stdout);
    // A scan file that cannot be written turns the exit status to 1, but the summary still prints
    // and the extracted files stay.
    if (KvscanSaveScan(o, v, store, &reader, nullptr, nullptr) != 0) status = 1;
    std::fprintf(stderr, "kvscan: %u file(s), %u folder(s), %llu bytes in %.3f s\n",
                 unsigned(reader.Totals().FoundFiles), unsigned(reader.Totals().FoundFolders),
                 static_cast<unsigned long long>(reader.Totals().FoundBytes), double(ns) / 1e9);
    if (reader.BootDamaged) std::fprintf(stderr, "kvscan: no usable FAT boot sector; every sector was carved\n");
    if (reader.UnreadableCount)
        std::fprintf(stderr, "kvscan: %llu read(s) failed and were skipped\n",
                     static_cast<unsigned long long>(reader.UnreadableCount));
    return status;
}
