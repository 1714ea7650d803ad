#pragma once
// One walk of a cluster chain for FAT12/16/32 and exFAT alike: each file
// system says which cluster numbers lie in its data area and what a table
// entry holds, and the walk bounds itself against a damaged table.

#include <cstdint>
#include <optional>
#include <vector>

class FatAccess {
public:
    virtual ~FatAccess() = default;
    // Whether a number names a cluster of the data area; end marks, bad
    // marks and free entries do not.
    virtual bool InDataArea(uint64_t cluster) const = 0;
    // The table's entry for a cluster of the data area; nullopt where the
    // table cannot say (none loaded, or the entry lies past its end).
    virtual std::optional<uint64_t> Entry(uint32_t cluster) const = 0;
};

// The clusters from firstCluster on in chain order, ending before the first
// entry that names no cluster of the data area or a cluster already walked
// (a looped table), or where the table cannot say. Empty when firstCluster
// is not a cluster of the data area.
std::vector<uint32_t> FollowFatChain(const FatAccess& fat, uint32_t firstCluster);
