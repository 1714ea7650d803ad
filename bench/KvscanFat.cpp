// kvscan scan --fs fat: the FAT reader without a window.
#include "bench/KvscanCommon.h"

#include "app/GlobalApp.h"
#include "devices/SectorReader.h"
#include "fs/fat/FatListing.h"

#include <QElapsedTimer>
#include <cstdio>

int ScanFat(const ScanOptions& o, const VolumeChoice& v)
{
    if (!LoadScanHeaders(o)) return 1;
    QElapsedTimer t;
    t.start();
    const FatListing list = ListFatVolume(o.Source, v.Start, v.Count, GlobalApp::ActiveHeaderRecords, v.SectorSize);
    const qint64 ns = t.nsecsElapsed();
    PrintTsvHeader();
    for (const ListedItem& f : list.Items) {
        TsvRow r = RowOf(f);
        r.Modified = DosIso(f.Times[0], f.Times[2]);
        r.Created = DosIso(f.Times[1], f.Times[3]);
        PrintTsvRow(r);
    }
    std::fflush(stdout);
    std::fprintf(stderr, "kvscan: %u file(s), %u folder(s), %llu bytes in %.3f s\n",
                 unsigned(list.FoundFiles), unsigned(list.FoundFolders),
                 static_cast<unsigned long long>(list.FoundBytes), double(ns) / 1e9);
    if (list.BootDamaged) std::fprintf(stderr, "kvscan: no usable FAT boot sector; every sector was carved\n");
    if (list.UnreadableCount)
        std::fprintf(stderr, "kvscan: %llu read(s) failed and were skipped\n",
                     static_cast<unsigned long long>(list.UnreadableCount));
    if (!o.ExtractDir.isEmpty()) std::fprintf(stderr, "kvscan: --extract is not built for --fs fat yet\n");
    return 0;
}

