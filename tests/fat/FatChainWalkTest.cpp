// The one chain walk that FAT and exFAT share, over a table in memory: where
// a chain ends, and loops closed before and after the walk switches from
// looking back to a set.
#include "fs/fat/FatChain.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

constexpr uint64_t kEnd = 0xFFFFFFFF;
constexpr uint64_t kUnknown = 0xFFFFFFFE;  // the table cannot say

class TableFat : public FatAccess {
public:
    explicit TableFat(std::vector<uint64_t> entries) : entries_(std::move(entries)) {}
    bool InDataArea(uint64_t c) const override { return c >= 2 && c < entries_.size(); }
    std::optional<uint64_t> Entry(uint32_t c) const override
    {
        if (entries_[c] == kUnknown) return std::nullopt;
        return entries_[c];
    }

private:
    std::vector<uint64_t> entries_;
};

// A chain 2, 3, ..., length + 1 whose last entry is last.
std::vector<uint64_t> Chain(size_t length, uint64_t last)
{
    std::vector<uint64_t> t(length + 2, 0);
    for (size_t c = 2; c < length + 1; ++c) t[c] = c + 1;
    t[length + 1] = last;
    return t;
}

}  // namespace

TEST(FatChainWalk, EndsWhereTheTableSays)
{
    struct Case {
        const char* Name;
        std::vector<uint64_t> Table;
        uint32_t First;
        size_t Length;
    };
    const Case cases[] = {
        {"end mark", Chain(5, kEnd), 2, 5},
        {"entry outside the data area", Chain(5, 99), 2, 5},
        {"free entry", Chain(5, 0), 2, 5},
        {"table cannot say", Chain(5, kUnknown), 2, 5},
        {"first cluster 0", Chain(5, kEnd), 0, 0},
        {"first cluster past the area", Chain(5, kEnd), 7, 0},
        {"loop to the start", Chain(5, 2), 2, 5},
        {"loop into the middle", Chain(5, 4), 2, 5},
        {"self loop", Chain(1, 2), 2, 1},
        // The walk looks back over 64 clusters, then keeps a set.
        {"loop closing at 63", Chain(63, 2), 2, 63},
        {"loop closing at 64", Chain(64, 2), 2, 64},
        {"loop closing at 65", Chain(65, 2), 2, 65},
        {"loop closing at 65 into cluster 64", Chain(65, 64), 2, 65},
        {"long loop", Chain(100000, 50000), 2, 100000},
        {"long chain", Chain(100000, kEnd), 2, 100000},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> chain = FollowFatChain(TableFat(c.Table), c.First);
        ASSERT_EQ(chain.size(), c.Length) << c.Name;
        for (size_t i = 0; i < chain.size(); ++i) ASSERT_EQ(chain[i], c.First + i) << c.Name << " at " << i;
    }
}
