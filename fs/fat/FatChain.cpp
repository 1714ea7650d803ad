#include "fs/fat/FatChain.h"

#include <algorithm>
#include <unordered_set>

std::vector<uint32_t> FollowFatChain(const FatAccess& fat, uint32_t firstCluster)
{
    std::vector<uint32_t> chain;
    if (!fat.InDataArea(firstCluster)) return chain;
    chain.push_back(firstCluster);
    // Short chains, most of them, are checked for a repeat by looking back;
    // a long one gets a set, so a looped table ends in linear time. No stop
    // test: a copy runs after a stopped scan too, and the walk is bounded by
    // the table.
    constexpr size_t kLookBack = 64;
    std::unordered_set<uint32_t> seen;
    uint32_t k = firstCluster;
    for (;;) {
        const std::optional<uint64_t> next = fat.Entry(k);
        if (!next || !fat.InDataArea(*next)) break;
        const uint32_t c = uint32_t(*next);
        if (chain.size() < kLookBack) {
            if (std::find(chain.begin(), chain.end(), c) != chain.end()) break;
        } else {
            if (seen.empty()) seen.insert(chain.begin(), chain.end());
            if (!seen.insert(c).second) break;
        }
        chain.push_back(c);
        k = c;
    }
    return chain;
}
