// kvscan scan --fs exfat: the exFAT reader without a window.
#include "bench/KvscanCommon.h"

#include "app/GlobalApp.h"
#include "devices/SectorReader.h"
#include "fs/fat/exfat/ExFatListing.h"

#include <QElapsedTimer>
#include <cstdio>

int ScanExFat(const ScanOptions& o, const VolumeChoice& v)
{
    // Loaded before the clock starts, so the time covers the listing only.
    if (!LoadScanHeaders(o)) return 1;
    QElapsedTimer t;
    t.start();
    const ExFatListing list = ListExFatVolume(o.Source, v.Start, v.Count, GlobalApp::ActiveHeaderRecords, v.SectorSize);
    const qint64 ns = t.nsecsElapsed();
    PrintTsvHeader();
    for (const ListedItem& f : list.Items) {
        TsvRow r = RowOf(f);
        // Each stored time is split into two 16-bit halves: 0x58210C00 passes 0x5821 and then
        // 0x0C00. Entry 0 is the modified time and entry 1 the created one.
        r.Modified = DosIso(f.Times[0] >> 16, f.Times[0] & 0xFFFF);
        r.Created = DosIso(f.Times[1] >> 16, f.Times[1] & 0xFFFF);
        PrintTsvRow(r);
    }
    // Flushed so that the rows leave the buffer before the summary goes to standard error.
    std::fflush(stdout);
    // The speed is taken over the size of the whole volume, not over the bytes of the files found.
    const uint64_t bytes = v.Count * v.SectorSize;
    std::fprintf(stderr, "kvscan: %u file(s), %u folder(s), %llu bytes in %.3f s (%.1f MB/s over the volume)\n",
                 unsigned(list.FoundFiles), unsigned(list.FoundFolders),
                 static_cast<unsigned long long>(list.FoundBytes), double(ns) / 1e9,
                 MegabytesPerSecond(bytes, ns));
    if (list.BootDamaged) std::fprintf(stderr, "kvscan: no usable exFAT boot region; every sector was carved\n");
    if (list.UnreadableCount)
        std::fprintf(stderr, "kvscan: %llu read(s) failed and were skipped\n",
                     static_cast<unsigned long long>(list.UnreadableCount));
    if (!o.ExtractDir.isEmpty()) std::fprintf(stderr, "kvscan: --extract is not built for --fs exfat yet\n");
    return 0;
}
