// kvscan scan --fs ntfs: the NTFS reader without a window.
#include "tools/kvscan/KvscanCommon.h"

#include "carving/headers/HeaderRecord.h"
#include "devices/SectorReader.h"
#include "fs/common/TypeFilter.h"
#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/NtfsCarving.h"
#include "store/FoundItemStore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>


int ScanNtfs(const ScanOptions& o, const VolumeChoice& v)
{
    if (!LoadScanHeaders(o)) return 1;
    ScanSession session;
    UseVolume(session, v);
    FoundItemStore& store = session.Store();
    NTFileSys reader;
    reader.SetStore(&store);
    reader.Scan.Headers = ScanHeaders();
    reader.Scan.Totals = &session.Totals();
    reader.Scan.SectorSize = v.SectorSize;
    reader.SetSource(v.Handle);
    reader.UseEnabledFormats();
    InstallNtfsCarving(reader, &store);
    QElapsedTimer t;
    t.start();
    reader.Initialize(v.Start, v.Count > UINT64_MAX - v.Start ? UINT64_MAX : v.Start + v.Count, nullptr, o.Source);
    reader.ScanVolume();
    const qint64 ns = t.nsecsElapsed();

    // The store lists a file under its folder and under its type folder; one row each.
    std::vector<const FoundFileInfo*> items;
    std::unordered_set<const FoundFileInfo*> seen;
    store.ForEachChildEntry([&](FoundFileInfo* f) {
        if ((f->Id != kNtfsRootId || f->ParentId != kNtfsRootParentId) && seen.insert(f).second) items.push_back(f);
    });
    std::stable_sort(items.begin(), items.end(),
                     [](const FoundFileInfo* a, const FoundFileInfo* b) { return a->Id < b->Id; });
    auto foldersOf = [&](const FoundFileInfo* f) {
        QStringList parts;
        int64_t pid = f->ParentId;
        for (int depth = 0; pid != kNtfsRootId && depth < 512; ++depth) {
            const FoundFileInfo* p = store.Item(pid);
            if (!p || p == f) break;
            parts.prepend(p->Name);
            if (p->ParentId == pid) break;
            pid = p->ParentId;
        }
        return parts;
    };
    // A volume carved as raw sectors was still scanned to its end.
    int status = 0;
    QHash<int64_t, QString> savedAs;
    if (!o.ExtractDir.isEmpty()) {
        SavingSource source;
        source.FsByte = kFsNtfs;
        source.DevicePath = o.Source;
        source.Ntfs = &reader;
        status = ExtractStore(o, store, source, false, savedAs);
    }
    PrintTsvHeader();
    QHash<QString, QString> labels;
    for (const FoundFileInfo* f : items) {
        TsvRow r;
        r.Id = f->Id;
        r.ParentId = f->ParentId;
        r.Folder = f->IsFolder();
        r.Name = f->Name;
        QStringList parts = foldersOf(f);
        parts.append(f->Name);
        r.Path = parts.join(QLatin1Char('/'));
        r.Size = f->Size;
        r.Start = f->Start;
        SetTimes(r, f->Times, TimeEncoding::FileTime);
        r.SavedAs = savedAs.value(f->Id);
        r.Deleted = f->IsDeleted != 0;
        r.Carved = f->IsRawFile != 0;  // "Raw Files" and its type folders too, as listed on resume
        if (!r.Folder) {
            // The label depends on the extension only.
            const qsizetype dot = f->Name.lastIndexOf(QLatin1Char('.'));
            const QString ext = dot >= 0 ? f->Name.mid(dot).toUpper() : QString();
            auto it = labels.constFind(ext);
            if (it == labels.constEnd()) {
                QString label;
                if (const HeaderRecord* h = MatchedHeaderRecord(reader.Scan.Headers, f->Name))
                    label = QString::fromLatin1(h->TypeLabel, qsizetype(strnlen(h->TypeLabel, sizeof h->TypeLabel)));
                it = labels.insert(ext, label);
            }
            r.TypeLabel = it.value();
        }
        PrintTsvRow(r);
    }
    std::fflush(stdout);
    if (KvscanSaveScan(o, v, store, nullptr, nullptr, &reader) != 0) status = 1;

    const uint64_t volumeBytes = v.Count * v.SectorSize;
    std::fprintf(stderr, "kvscan: %u file(s), %u folder(s), %llu bytes; %llu MFT record(s) in %.3f s (%.1f MB/s of volume)\n",
                 unsigned(reader.Totals().FoundFiles), unsigned(reader.Totals().FoundFolders),
                 static_cast<unsigned long long>(reader.Totals().FoundBytes),
                 static_cast<unsigned long long>(reader.RecordCount()), double(ns) / 1e9,
                 MegabytesPerSecond(volumeBytes, ns));
    const NTFileSys::PassTimings& pt = reader.Timings();
    std::fprintf(stderr, "kvscan: walk %.3f s, lost-entry search %.3f s, free-cluster list %.3f s, carving %.3f s\n",
                 pt.Walk, pt.LostSearch, pt.FreeList, pt.Carving);
    SayWhenNothingFound(reader.Totals().FoundFiles);
    if (reader.RawSectorScan()) std::fprintf(stderr, "kvscan: NTFS structures unusable; the volume is raw sectors\n");
    for (const QString& line : reader.Log()) std::fprintf(stderr, "kvscan: %s\n", qPrintable(line));
    // A volume past the end of its source counts as one failed read; it was named above.
    if (reader.ReadFailures() || reader.VolumePastSource()) status = 1;
    const uint64_t failedReads = reader.ReadFailures() - (reader.VolumePastSource() ? 1 : 0);
    if (failedReads)
        std::fprintf(stderr, "kvscan: %llu read(s) failed and were skipped\n", static_cast<unsigned long long>(failedReads));

    return status;
}
