#include "fs/ntfs/NtfsCarving.h"

#include "devices/DriveRecord.h"
#include "fs/common/FsCarving.h"
#include "fs/ntfs/NTFileSys.h"
#include "store/ReservedIds.h"

#include "store/FoundItemStore.h"

#include <QMetaObject>
#include <algorithm>
#include <vector>

namespace {

CarvingProgress NtfsProgress(NTFileSys* r)
{
    CarvingProgress p;
    p.SetMaxProgressValue = [r](ulong v) { emit r->SetMaxProgressValue(v); };
    p.SetProgressValue = [r](ulong v) { emit r->SetProgressValue(v); };
    p.ProcessInfo = [r](const QString& t) { emit r->ProcessInfo(t); };
    p.ProcessInfo3 = [r](const QString& t, const QString& e, const QString& l) {
        // The three-text signal where the reader declares it; else the text alone.
        if (!QMetaObject::invokeMethod(r, "ProcessInfo", Qt::DirectConnection, Q_ARG(QString, t), Q_ARG(QString, e),
                                       Q_ARG(QString, l)))
            emit r->ProcessInfo(t);
    };
    p.SetStatusMsg = [r] { emit r->SetStatusMsg(); };
    p.StepProgressBar = [r] { emit r->StepProgressBar(); };
    return p;
}

CarvingSetup NtfsSetup(NTFileSys& r, FoundItemStore* store)
{
    CarvingSetup s;
    s.DevicePath = r.DevicePath();
    s.Src = r.Handle();
    s.SectorSize = r.SectorSize;
    s.FirstSector = r.VolumeStartSector();
    s.SectorCount = r.VolumeSectorCount();
    s.SectorsPerCluster = r.SectorsPerCluster() ? r.SectorsPerCluster() : 1;
    s.ClusterBase = 0;
    s.ClusterBaseSector = r.VolumeStartSector();
    s.FirstCluster = 0;
    s.ClusterLimit = s.SectorCount / s.SectorsPerCluster;
    s.Store = store;
    s.Stop = r.Scan.Stop;
    s.Totals = r.Scan.Totals;
    s.Headers = r.Scan.Headers;
    s.CarveThreads = r.Scan.CarveThreads;
    s.Stopped = &r.SourceStopped;
    s.ReaderCode = kReaderNtfs;
    s.RootId = kNtfsRootId;
    s.FolderCapacity = 10000;
    s.DiscardEmpty = true;
    return s;
}

// The clusters of the deleted files the walk listed: carving them would
// list each such file a second time. Records are read in rising order,
// through the reader's windows: each window of the table is read once.
std::vector<FreeRun> WalkedDeletedRuns(NTFileSys& r, const FoundItemStore& store)
{
    std::vector<int64_t> ids;
    store.ForEachChildEntry([&](const FoundFileInfo* f) {
        if (f && f->IsDeleted && !f->IsFolder() && !f->IsRawFile && f->Id >= 0 &&
            uint64_t(f->Id) < NTFileSys::MaxRecordCount)
            ids.push_back(f->Id);
    });
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<FreeRun> taken;
    NtfsFileData d;
    for (int64_t id : ids) {
        if (r.Stopping()) break;
        d = NtfsFileData();
        if (!r.GetFileData(uint64_t(id), d, true) || d.Resident) continue;
        for (const ntfs::Run& run : d.Runs)
            if (!run.Sparse && run.Length) taken.push_back({run.Lcn, run.Length});
    }
    return taken;
}

// False when the owners of the clusters in use are not known.
bool OwnedRuns(NTFileSys& r, std::vector<FreeRun>& owned)
{
    std::vector<FreeClusterRun> runs;
    if (!r.OwnedClusterRuns(runs)) return false;
    owned.reserve(owned.size() + runs.size());
    for (const FreeClusterRun& f : runs) owned.push_back({f.FirstCluster, f.ClusterCount});
    return true;
}

}  // namespace

void InstallNtfsCarving(NTFileSys& reader, FoundItemStore* store)
{
    auto carveVolume = [store](NTFileSys& r) {
        CarvingSetup s = NtfsSetup(r, store);
        s.SectorsPerCluster = 1;
        FsCarving carving(s, NtfsProgress(&r));
        carving.CarveSectors();
    };
    auto carveFree = [store](NTFileSys& r) {
        std::vector<FreeRun> runs;
        runs.reserve(r.FreeClusterRuns().size());
        for (const FreeClusterRun& f : r.FreeClusterRuns()) runs.push_back({f.FirstCluster, f.ClusterCount});
        // Without runs nothing is known to be free: nothing is examined.
        const bool anyFree = !runs.empty();
        FreeClusterTest test = anyFree ? FreeClusterTest::Runs(std::move(runs)) : FreeClusterTest::Nothing();
        // Records that failed may have been the only ones naming clusters in
        // use: those that no record that still reads claims are carved too.
        const bool unowned = r.MetDamagedRecords() && !r.Stopping();
        std::vector<FreeRun> listedDeleted;
        if (store && (anyFree || unowned)) listedDeleted = WalkedDeletedRuns(r, *store);
        // A deleted file the walk listed owns its clusters as well.
        std::vector<FreeRun> owned = listedDeleted;
        if (unowned && OwnedRuns(r, owned)) test.CarveUnowned(std::move(owned));
        if (!listedDeleted.empty()) test.ExcludeRuns(std::move(listedDeleted));
        r.ReleaseRecordWindows();
        FsCarving carving(NtfsSetup(r, store), NtfsProgress(&r));
        carving.CarveFreeClusters(test);
    };
    reader.SetCarvers(carveVolume, carveFree);
}
