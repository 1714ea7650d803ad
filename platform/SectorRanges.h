#pragma once
// A set of sector numbers kept as disjoint half-open ranges, so a dead
// region of millions of sectors costs one entry.

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class SectorRanges {
public:
    // Adds [first, first + count).
    void Add(uint64_t first, uint64_t count);
    // Removes one sector.
    void Remove(uint64_t sector);
    bool Contains(uint64_t sector) const;
    // The first sector of the set at or after `from`; UINT64_MAX when none.
    uint64_t NextAtOrAfter(uint64_t from) const;
    // Sectors of the set in [first, end).
    uint64_t CountIn(uint64_t first, uint64_t end) const;
    uint64_t Count() const { return count_; }
    bool Empty() const { return ranges_.empty(); }
    // Removes [first, end).
    void RemoveRange(uint64_t first, uint64_t end);
    // The ranges [first, end), in order.
    std::vector<std::pair<uint64_t, uint64_t>> Ranges() const { return {ranges_.begin(), ranges_.end()}; }
    // The first `most` sectors, in order.
    std::vector<uint64_t> List(size_t most) const;
    void Clear()
    {
        ranges_.clear();
        count_ = 0;
    }

private:
    std::map<uint64_t, uint64_t> ranges_;  // first -> end
    uint64_t count_ = 0;
};
