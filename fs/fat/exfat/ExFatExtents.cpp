/*
 * Turns a found item's start and size into positions on the source: cluster numbers become
 * absolute sectors through the reader's geometry, while a start that is already a sector passes
 * through.
 */
#include "fs/fat/exfat/ExFatExtents.h"

#include "fs/fat/exfat/CexFAT.h"
#include "store/FoundFileInfo.h"

uint64_t ExFatFirstSector(const CexFAT& r, const FoundFileInfo& f)
{
    if (r.BootDamaged || f.Start > UINT32_MAX) return f.Start;
    return r.StartSector + r.ClusterToSector(uint32_t(f.Start));
}

DataPlan ExFatFileExtents(const CexFAT& r, const FoundFileInfo& f)
{
    DataPlan plan;
    if (f.Size == 0) return plan;
    const uint32_t ss = r.SectorSize ? r.SectorSize : 512;
    if (r.BootDamaged) return PlanFromSector(f.Start, ss, f.Size);
    // Cluster numbers have 32 bits, so the cast below would cut a larger start down to an
    // unrelated cluster; the plan goes back empty and marked short.
    if (f.Start > UINT32_MAX) {
        plan.Short = true;
        return plan;
    }
    const uint32_t first = uint32_t(f.Start);
    const bool followTable = !f.IsDeleted && !f.IsRawFile && f.ChainFlag == 1 && r.FatState != 2;
    const std::vector<uint32_t> clusters = r.GetClusterChain(first, f.Size, !followTable);
    return PlanFromClusters(clusters, r.ClusterBytes(), ss, f.Size, [&](uint32_t c) -> uint64_t {
        if (!r.IsValidCluster(c)) return UINT64_MAX;
        return r.StartSector + r.ClusterToSector(c);
    });
}
