#include "fs/ntfs/NtfsCarving.h"

#include "devices/DriveRecord.h"
#include "fs/common/FsCarving.h"
#include "fs/ntfs/NTFileSys.h"
#include "store/ReservedIds.h"

#include <QMetaObject>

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
    s.ReaderCode = kReaderNtfs;
    s.RootId = kNtfsRootId;
    s.FolderCapacity = 10000;
    s.DiscardEmpty = true;
    return s;
}

} // namespace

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
        FreeClusterTest test = runs.empty() ? FreeClusterTest::Nothing() : FreeClusterTest::Runs(std::move(runs));
        FsCarving carving(NtfsSetup(r, store), NtfsProgress(&r));
        carving.CarveFreeClusters(test);
    };
    reader.SetCarvers(carveVolume, carveFree);
}
