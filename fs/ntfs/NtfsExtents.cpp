/*
 * Turns the data of a found file into a DataPlan, an ordered list of copies, zero fills and LZNT1
 * units that together give the file's bytes. NtfsFileExtents picks the route: a carved item
 * becomes one consecutive stretch from its start, while any other item has its record read and
 * passed to PlanNtfsData, which sends it on as resident, compressed or plain. Nothing is read from
 * the clusters here. Short marks a plan that stops before the file's size, because the runs ended
 * early or an offset would overflow.
 */
#include "fs/ntfs/NtfsExtents.h"

#include "fs/ntfs/NTFileSys.h"
#include "store/FoundFileInfo.h"

#include <algorithm>

namespace {

using ntfs::Run;

// Bytes of cluster c from the volume start; false on overflow.
bool ClusterOffset(uint64_t lcn, uint64_t clusterBytes, uint64_t volumeStart, uint64_t& out)
{
    // Dividing instead of multiplying keeps the test itself from wrapping; a zero clusterBytes
    // must skip the division.
    if (clusterBytes && lcn > (UINT64_MAX - volumeStart) / clusterBytes) return false;
    out = volumeStart + lcn * clusterBytes;
    return true;
}

// The plain runs up to limit bytes of the file.
void PlanPlain(const NtfsFileData& d, uint64_t cb, uint64_t base, uint64_t limit, DataPlan& plan)
{
    uint64_t left = limit;
    for (const Run& r : d.Runs) {
        if (left == 0) break;
        // An oversized run saturates instead of wrapping to a small number. The division needs cb
        // to be nonzero, which PlanNtfsData has checked.
        const uint64_t runBytes = r.Length > UINT64_MAX / cb ? UINT64_MAX : r.Length * cb;
        const uint64_t n = std::min(left, runBytes);
        if (r.Sparse) {
            plan.AddZero(n);
        } else {
            uint64_t at = 0;
            if (!ClusterOffset(r.Lcn, cb, base, at)) break;
            plan.AddCopy(at, n);
        }
        left -= n;
    }
    // Bytes still wanted mean the run list ended early or an offset overflowed.
    plan.Short = left != 0;
}

void PlanCompressed(const NtfsFileData& d, uint64_t cb, uint64_t base, DataPlan& plan)
{
    // The field is a power of two: 4 gives 16 clusters, so 65536 bytes with 4096-byte clusters.
    // The cap bounds the shift.
    const uint64_t unitClusters = uint64_t(1) << std::min<uint16_t>(d.CompressionUnit, 16);
    const uint64_t unitBytes = unitClusters * cb;
    uint64_t left = d.Size;
    size_t ri = 0;
    for (uint64_t vcn = 0; left; vcn += unitClusters) {
        // The stored clusters of [vcn, vcn + unitClusters), in file order.
        std::vector<std::pair<uint64_t, uint64_t>> stored;
        // Covered counts sparse and stored clusters alike. It tells a hole (covered, none stored)
        // from a run list that has ended (nothing covered).
        uint64_t storedClusters = 0, covered = 0;
        const uint64_t end = vcn + unitClusters;
        while (ri < d.Runs.size() && d.Runs[ri].Vcn + d.Runs[ri].Length <= vcn) ++ri;
        bool bad = false;
        // A run may span several units, so k looks ahead while ri stays on the first run that can
        // still matter.
        for (size_t k = ri; k < d.Runs.size() && d.Runs[k].Vcn < end; ++k) {
            const Run& r = d.Runs[k];
            const uint64_t from = std::max(r.Vcn, vcn), to = std::min(r.Vcn + r.Length, end);
            if (to <= from) continue;
            covered += to - from;
            if (r.Sparse) continue;
            uint64_t at = 0;
            if (!ClusterOffset(r.Lcn + (from - r.Vcn), cb, base, at)) {
                bad = true;
                break;
            }
            // Pieces that touch on disk become one, so a unit split over adjoining runs needs a
            // single read.
            if (!stored.empty() && stored.back().first + stored.back().second == at)
                stored.back().second += (to - from) * cb;
            else stored.push_back({at, (to - from) * cb});
            storedClusters += to - from;
        }
        const uint64_t n = std::min(left, unitBytes);
        if (bad || covered == 0) {
            plan.Short = true;
            return;
        }
        // With 16-cluster units, 0 stored gives zeros, 16 stored a plain copy, and 5 stored beside
        // 11 sparse an LZNT1 unit.
        if (storedClusters == 0) {
            plan.AddZero(n);
        } else if (storedClusters == unitClusters) {
            uint64_t want = n;
            for (const auto& [at, bytes] : stored) {
                const uint64_t m = std::min(want, bytes);
                plan.AddCopy(at, m);
                want -= m;
            }
        } else {
            // Here n is the unpacked length, less than a unit at the file's end, while stored
            // keeps whole clusters of packed bytes.
            plan.Extents.push_back({DataExtent::Kind::Compressed, 0, n, std::move(stored)});
        }
        left -= n;
    }
}

}  // namespace

DataPlan PlanNtfsData(const NtfsFileData& d, uint64_t cb, uint64_t base)
{
    DataPlan plan;
    if (d.Resident) {
        plan.Resident = true;
        // The reader bounds resident bytes by their attribute; never more than the size.
        plan.ResidentBytes.assign(d.ResidentBytes.begin(),
                                  d.ResidentBytes.begin() +
                                      ptrdiff_t(std::min<uint64_t>(d.ResidentBytes.size(), d.Size)));
        return plan;
    }
    if (cb == 0 || d.Size == 0) return plan;
    if (d.Mark == 1 && d.CompressionUnit) {
        PlanCompressed(d, cb, base, plan);
        return plan;
    }
    // For a size of 10000 with 6000 initialized, 6000 bytes come from the runs and 4000 are zeros.
    const uint64_t initialized = std::min(d.InitializedSize, d.Size);
    PlanPlain(d, cb, base, initialized, plan);
    // After a short plain part the zeros would land at too low a file offset, so they are left
    // out.
    if (!plan.Short) plan.AddZero(d.Size - initialized);
    return plan;
}

bool NtfsFileExtents(const NTFileSys& reader, const FoundFileInfo& f, DataPlan& plan)
{
    // Clears what the caller's plan held, also when false is returned.
    plan = DataPlan();
    const uint64_t ss = reader.BytesPerSector() ? reader.BytesPerSector() : 512;
    const uint64_t cb = uint64_t(reader.SectorsPerCluster()) * ss;
    const uint64_t base = reader.VolumeStartSector() * ss;
    if (f.IsRawFile) {
        if (f.Size == 0) return true;
        if (reader.RawSectorScan()) {
            plan = PlanFromSector(f.Start, uint32_t(ss), f.Size);
            return true;
        }
        uint64_t at = 0;
        const bool ok = ClusterOffset(f.Start, cb, base, at);
        if (ok) plan.AddCopy(at, f.Size);
        plan.Short = !ok;
        return true;
    }
    NtfsFileData d;
    if (!reader.GetFileData(uint64_t(f.Id), d)) return false;
    plan = PlanNtfsData(d, cb, base);
    return true;
}

bool NtfsFirstSector(const NTFileSys& reader, const FoundFileInfo& f, uint64_t& sector)
{
    if (f.IsRawFile) {
        sector = reader.RawSectorScan() ? f.Start : reader.VolumeStartSector() + f.Start * reader.SectorsPerCluster();
        return true;
    }
    NtfsFileData d;
    // Resident data lies inside the record and has no clusters of its own.
    if (!reader.GetFileData(uint64_t(f.Id), d) || d.Resident) return false;
    // Leading holes are passed over, so the sector may hold data from beyond the file's first
    // byte.
    for (const ntfs::Run& r : d.Runs)
        if (!r.Sparse) {
            sector = reader.VolumeStartSector() + r.Lcn * reader.SectorsPerCluster();
            return true;
        }
    return false;
}
