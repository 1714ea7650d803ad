/*
 * Keeps a set of sectors as a sorted map from the first sector of a range to the one past its
 * last. Add joins ranges that overlap or touch, so the stored ranges stay apart and a lookup need
 * only step back to the one range that starts at or before a sector. Changes to the map adjust
 * count_ in step.
 */
#include "platform/SectorRanges.h"

#include <algorithm>

void SectorRanges::Add(uint64_t first, uint64_t count)
{
    if (count == 0) return;
    uint64_t end = count > UINT64_MAX - first ? UINT64_MAX : first + count;
    // Merge with every range that overlaps or touches [first, end).
    auto it = ranges_.upper_bound(first);
    // The range before may reach up to first. With [10, 20) stored, adding 5 sectors at 20 takes
    // it in and leaves [10, 25).
    if (it != ranges_.begin()) {
        auto prev = std::prev(it);
        if (prev->second >= first) it = prev;
    }
    while (it != ranges_.end() && it->first <= end) {
        first = std::min(first, it->first);
        end = std::max(end, it->second);
        count_ -= it->second - it->first;
        it = ranges_.erase(it);
    }
    ranges_.emplace(first, end);
    count_ += end - first;
}

void SectorRanges::Remove(uint64_t sector)
{
    // The last number has no end after it: sector + 1 would wrap to 0.
    if (sector != UINT64_MAX) RemoveRange(sector, sector + 1);
}

void SectorRanges::RemoveRange(uint64_t first, uint64_t end)
{
    if (first >= end) return;
    auto it = ranges_.upper_bound(first);
    if (it != ranges_.begin() && std::prev(it)->second > first) --it;
    while (it != ranges_.end() && it->first < end) {
        const uint64_t a = it->first, b = it->second;
        count_ -= b - a;
        it = ranges_.erase(it);
        // Removing [12, 15) from [10, 20) puts back [10, 12) and [15, 20), and the count goes from
        // 10 to 7.
        if (a < first) {
            ranges_.emplace(a, first);
            count_ += first - a;
        }
        if (end < b) {
            ranges_.emplace(end, b);
            count_ += b - end;
            break;
        }
    }
}

bool SectorRanges::Contains(uint64_t sector) const
{
    auto it = ranges_.upper_bound(sector);
    if (it == ranges_.begin()) return false;
    return sector < std::prev(it)->second;
}

uint64_t SectorRanges::NextAtOrAfter(uint64_t from) const
{
    auto it = ranges_.upper_bound(from);
    if (it != ranges_.begin() && from < std::prev(it)->second) return from;
    return it == ranges_.end() ? UINT64_MAX : it->first;
}

uint64_t SectorRanges::CountIn(uint64_t first, uint64_t end) const
{
    uint64_t n = 0;
    auto it = ranges_.upper_bound(first);
    // This range may end before first; the a < b test then passes over it, where b - a would wrap.
    if (it != ranges_.begin()) --it;
    for (; it != ranges_.end() && it->first < end; ++it) {
        const uint64_t a = std::max(first, it->first), b = std::min(end, it->second);
        if (a < b) n += b - a;
    }
    return n;
}

std::vector<uint64_t> SectorRanges::List(size_t most) const
{
    std::vector<uint64_t> out;
    for (const auto& [first, end] : ranges_)
        for (uint64_t s = first; s < end && out.size() < most; ++s) out.push_back(s);
    return out;
}
