#pragma once
// The ids a scan has handed to the store: one bit each for record numbers
// (nearly all of them), a hash set for the few others (stand-ins, damaged
// references). A million records cost 128 KB instead of a hash node each.

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

class RecordIdSet {
public:
    // False when id was there already.
    bool Insert(int64_t id)
    {
        if (id < 0 || id >= kBitLimit) return others_.insert(id).second;
        const size_t word = size_t(id) / 64;
        if (word >= bits_.size()) bits_.resize(std::max(word + 1, bits_.size() * 2), 0);
        const uint64_t bit = uint64_t(1) << (uint64_t(id) % 64);
        if (bits_[word] & bit) return false;
        bits_[word] |= bit;
        return true;
    }
    bool Contains(int64_t id) const
    {
        if (id < 0 || id >= kBitLimit) return others_.count(id) != 0;
        const size_t word = size_t(id) / 64;
        return word < bits_.size() && (bits_[word] & (uint64_t(1) << (uint64_t(id) % 64)));
    }
    void Clear()
    {
        std::vector<uint64_t>().swap(bits_);
        others_.clear();
    }

private:
    // Bits up to 16 M records (2 MB); a damaged reference beyond takes no room.
    static constexpr int64_t kBitLimit = int64_t(1) << 24;
    std::vector<uint64_t> bits_;
    std::unordered_set<int64_t> others_;
};
