#include "fs/fat/FatExtents.h"

#include "fs/fat/CDosPartition.h"
#include "store/FoundFileInfo.h"

uint64_t FatFirstSector(const CDosPartition& r, const FoundFileInfo& f)
{
    if (r.BootDamaged || r.AbsoluteSectors) return f.Start;
    return r.StartSector + r.ClusterToSector(f.Start);
}

DataPlan FatFileExtents(const CDosPartition& r, const FoundFileInfo& f)
{
    DataPlan plan;
    if (f.Size == 0) return plan;
    const uint32_t ss = r.SectorSize ? r.SectorSize : 512;
    if (r.BootDamaged || r.AbsoluteSectors) return PlanFromSector(f.Start, ss, f.Size);
    if (f.Start > UINT32_MAX) {
        plan.Short = true;
        return plan;
    }
    const uint32_t first = uint32_t(f.Start);
    const bool contiguous = f.IsDeleted || f.IsRawFile || r.FatState == 2;
    const uint64_t cb = uint64_t(r.SectorsPerCluster) * ss;
    std::vector<uint32_t> clusters;
    if (f.IsRawFile && r.FatState != 2 && r.ClusterInUse(first)) {
        // Carved in clusters in use that no entry owned: the match was sized
        // over the clusters as they follow each other, none passed over.
        const uint64_t n = cb ? (f.Size + cb - 1) / cb : 0;
        const uint64_t end = r.DataClusters() + 2;
        for (uint64_t c = first; c < end && c - first < n; ++c) clusters.push_back(uint32_t(c));
    } else {
        clusters = contiguous ? r.GetClusterChain(first, int64_t(f.Size > INT64_MAX ? INT64_MAX : f.Size), true)
                              : r.FollowFatChain(first);
    }
    const uint64_t dataClusters = r.DataClusters();
    return PlanFromClusters(clusters, cb, ss, f.Size, [&](uint32_t c) -> uint64_t {
        // A cluster past the data area would read another file's bytes.
        if (c < 2 || c - 2u >= dataClusters) return UINT64_MAX;
        return r.StartSector + r.ClusterToSector(c);
    });
}
