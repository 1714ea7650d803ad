// kvscan scan --fs ntfs: the NTFS reader without a window.
#include "tools/kvscan/KvscanCommon.h"

#include "carving/headers/HeaderRecord.h"
#include "devices/SectorReader.h"
#include "fs/common/TypeFilter.h"
#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/NtfsCarving.h"
#include "store/FoundItemStore.h"

#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

// Scans an NTFS volume into the session's store, lets FinishStoreScan deal with the result, and
// prints totals, pass timings and the reader's log on stderr. The reader gets its store, context,
// source handle, formats and carving before Initialize sets the sector range and ScanVolume does
// the work. Failed reads, a volume past its source or an early stop set the status to 1.
int ScanNtfs(const ScanOptions& o, const VolumeChoice& v)
{
    if (!LoadScanHeaders(o)) return 1;
    ScanSession session;
    UseVolume(session, v);
    FoundItemStore& store = session.Store();
    NTFileSys reader;
    reader.SetStore(&store);
    // Built after LoadScanHeaders has succeeded, since the context takes the headers.
    ScanContext scan = session.Context(ScanHeaders());
    scan.SectorSize = v.SectorSize;
    reader.UseContext(scan);
    reader.SetSource(v.Handle);
    reader.UseEnabledFormats();
    InstallNtfsCarving(reader, &store);
    QElapsedTimer t;
    t.start();
    // The end is the sector after the last: start 2048 and count 1000 give 3048. A sum too large
    // for 64 bits is held at UINT64_MAX rather than wrapping to an end before the start.
    reader.Initialize(v.Start, v.Count > UINT64_MAX - v.Start ? UINT64_MAX : v.Start + v.Count, nullptr, o.Source);
    {
        // The block keeps the stop watch alive for the scan only; it is gone before the time is
        // read and the results are finished.
        const StopOnSignalScope watch(session.Stop());
        reader.ScanVolume();
    }
    const qint64 ns = t.nsecsElapsed();

    // A volume carved as raw sectors was still scanned to its end.
    SavingSource source;
    source.FsByte = kFsNtfs;
    source.Ntfs = &reader;
    // "Raw Files" and its type folders are carved too, as listed on resume.
    int status = FinishStoreScan(o, v, store, source, kNtfsRootId, kNtfsRootParentId, TimeEncoding::FileTime, 512);

    const uint64_t volumeBytes = v.Count * v.SectorSize;
    std::fprintf(
        stderr, "kvscan: %u file(s), %u folder(s), %llu bytes; %llu MFT record(s) in %.3f s (%.1f MB/s of volume)\n",
        unsigned(reader.Totals().FoundFiles), unsigned(reader.Totals().FoundFolders),
        static_cast<unsigned long long>(reader.Totals().FoundBytes),
        static_cast<unsigned long long>(reader.RecordCount()), double(ns) / 1e9, MegabytesPerSecond(volumeBytes, ns));
    const NTFileSys::PassTimings& pt = reader.Timings();
    std::fprintf(stderr, "kvscan: walk %.3f s, lost-entry search %.3f s, free-cluster list %.3f s, carving %.3f s\n",
                 pt.Walk, pt.LostSearch, pt.FreeList, pt.Carving);
    SayWhenNothingFound(reader.Totals().FoundFiles);
    if (reader.RawSectorScan()) std::fprintf(stderr, "kvscan: NTFS structures unusable; the volume is raw sectors\n");
    for (const QString& line : reader.Log()) std::fprintf(stderr, "kvscan: %s\n", qPrintable(line));
    // A volume past the end of its source counts as one failed read; it was named above.
    if (reader.ReadFailures() || reader.VolumePastSource()) status = 1;
    if (SayWhereScanStopped(reader.SourceStopped, v)) status = 1;
    // Takes off the one failure that stands for a volume past its source, so only real failed
    // reads are told here. With 3 failures and such a volume, the message says 2.
    const uint64_t failedReads = reader.ReadFailures() - (reader.VolumePastSource() ? 1 : 0);
    if (failedReads)
        std::fprintf(stderr, "kvscan: %llu read(s) failed and were skipped\n",
                     static_cast<unsigned long long>(failedReads));

    return status;
}
