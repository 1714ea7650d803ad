#pragma once
// Where the bytes of a found file lie on its source, in file order: the
// plan that saving and preview copy from. Offsets are absolute bytes of the
// source; every extent's length is what it adds to the file, so the lengths
// sum to the file's size (or less, when the data ends early).

#include <cstdint>
#include <utility>
#include <vector>

struct DataExtent {
    enum class Kind : uint8_t {
        Copy,        // Length bytes from Offset
        Zero,        // Length zero bytes (a sparse run, data past its written part)
        Compressed,  // an LZNT1 compression unit stored in Stored, expanding to Length bytes
    };
    Kind Type = Kind::Copy;
    uint64_t Offset = 0;
    uint64_t Length = 0;
    std::vector<std::pair<uint64_t, uint64_t>> Stored;  // (offset, bytes) of a compressed unit's clusters
};

struct DataPlan {
    std::vector<DataExtent> Extents;
    bool Resident = false;  // the data is held in the file's record
    std::vector<uint8_t> ResidentBytes;
    // The reader could say where only part of the data lies (a chain that
    // ends early, runs that stop before the size).
    bool Short = false;

    uint64_t Bytes() const
    {
        if (Resident) return ResidentBytes.size();
        uint64_t n = 0;
        for (const DataExtent& e : Extents) n += e.Length;
        return n;
    }
    // Appends length bytes at offset, joined to the last extent when they continue it.
    void AddCopy(uint64_t offset, uint64_t length)
    {
        if (length == 0) return;
        if (!Extents.empty()) {
            DataExtent& last = Extents.back();
            if (last.Type == DataExtent::Kind::Copy && last.Offset + last.Length == offset) {
                last.Length += length;
                return;
            }
        }
        Extents.push_back({DataExtent::Kind::Copy, offset, length, {}});
    }
    void AddZero(uint64_t length)
    {
        if (length == 0) return;
        if (!Extents.empty() && Extents.back().Type == DataExtent::Kind::Zero) {
            Extents.back().Length += length;
            return;
        }
        Extents.push_back({DataExtent::Kind::Zero, 0, length, {}});
    }
};

// size bytes of consecutive sectors from an absolute sector (a volume read
// without its boot sector, a carved run); short when the offset overflows.
inline DataPlan PlanFromSector(uint64_t sector, uint32_t sectorSize, uint64_t size)
{
    DataPlan plan;
    if (sector <= UINT64_MAX / sectorSize) plan.AddCopy(sector * sectorSize, size);
    else plan.Short = size != 0;
    return plan;
}

// A list of clusters (first sectors from sectorOf, absolute) as a plan of
// size bytes: the last cluster is cut to what remains; a list too short for
// the size leaves the plan short.
template <typename Cluster, typename SectorOf>
DataPlan PlanFromClusters(const std::vector<Cluster>& clusters, uint64_t clusterBytes, uint32_t sectorSize,
                          uint64_t size, SectorOf sectorOf)
{
    DataPlan plan;
    uint64_t left = size;
    for (const Cluster c : clusters) {
        if (left == 0 || clusterBytes == 0) break;
        const uint64_t sector = sectorOf(c);
        if (sector > UINT64_MAX / sectorSize) break;
        const uint64_t n = left < clusterBytes ? left : clusterBytes;
        plan.AddCopy(sector * sectorSize, n);
        left -= n;
    }
    plan.Short = left != 0;
    return plan;
}
