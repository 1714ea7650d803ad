// Boot-sector rules, table entries and chains, from bytes made in the test.
#include "app/shared/GlobalApp.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/FatLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Boot(uint8_t spc, uint16_t reserved, uint16_t fat16, uint32_t fat32, uint32_t rootCluster,
                          uint8_t fats = 2, uint16_t rootEntries = 512)
{
    std::vector<uint8_t> s(512, 0);
    s[13] = spc;
    s[14] = uint8_t(reserved), s[15] = uint8_t(reserved >> 8);
    s[16] = fats;
    s[17] = uint8_t(rootEntries), s[18] = uint8_t(rootEntries >> 8);
    s[22] = uint8_t(fat16), s[23] = uint8_t(fat16 >> 8);
    std::memcpy(&s[36], &fat32, 4);
    std::memcpy(&s[44], &rootCluster, 4);
    return s;
}

TEST(FatBoot, TypeRulesAndAcceptance)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> sector;
        uint64_t sectors;
        bool accepted;
        uint8_t type;
    } cases[] = {
        {"spc 0", Boot(0, 1, 9, 0, 0), 2880, false, kFat16},
        {"spc 3", Boot(3, 1, 9, 0, 0), 2880, false, kFat16},
        {"spc 128", Boot(128, 1, 9, 0, 0), 2880000, true, kFat12},
        {"FAT12 with 12 sectors", Boot(1, 1, 12, 0, 0), 20000, true, kFat12},
        {"13 sectors is FAT16", Boot(1, 1, 13, 0, 0), 20000, true, kFat16},
        {"FAT16 265", Boot(4, 1, 265, 0, 0), 100000, true, kFat16},
        {"FAT16 266", Boot(4, 1, 266, 0, 0), 100000, false, kFat16},
        {"FAT32 266", Boot(1, 32, 0, 266, 2), 100000, false, kFat32},
        {"FAT32 267", Boot(1, 32, 0, 267, 2), 100000, true, kFat32},
        {"reserved 32 wins over a 16-bit size", Boot(1, 32, 100, 600, 2), 100000, true, kFat32},
        {"reserved 32768 reads negative", Boot(1, 32768, 9, 600, 2), 100000, false, kFat12},
        {"table a tenth of the volume", Boot(1, 1, 9, 0, 0), 90, false, kFat12},
        {"no tables", Boot(1, 1, 9, 0, 0, 0), 2880, false, kFat12},
        {"one table", Boot(1, 1, 9, 0, 0, 1), 2880, true, kFat12},
        {"data area past the end", Boot(1, 32, 0, 300, 2, 2), 3001, false, kFat32},
    };
    for (const Case& c : cases) {
        FatBootInfo b;
        ParseFatBootSector(ByteView(c.sector.data(), c.sector.size()), 512, b);
        EXPECT_EQ(FatBootAccepted(b, c.sectors), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(b.FatType, c.type) << c.what;
        }
    }
    // The layout follows the number of tables of byte 16, not an assumed 2.
    std::vector<uint8_t> one = Boot(1, 1, 9, 0, 0, 1, 224);
    FatBootInfo b;
    ParseFatBootSector(ByteView(one.data(), one.size()), 512, b);
    EXPECT_EQ(FatDataStart(b), 1u + 9u + 14u);
}

// A table must hold an entry for each cluster of the data area its geometry
// leaves, and be no more than twice that and 8 sectors: a 16 MB FAT16 of
// four-sector clusters and 32 root sectors needs 32 table sectors.
TEST(FatBoot, TablesFitTheirDataArea)
{
    struct Case {
        uint16_t fatSectors;
        bool fits;
    } cases[] = {{1, false}, {31, false}, {32, true}, {72, true}, {73, false}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> sector = Boot(4, 1, c.fatSectors, 0, 0);
        FatBootInfo b;
        ParseFatBootSector(ByteView(sector.data(), sector.size()), 512, b);
        EXPECT_EQ(FatTablesFit(b, 32768), c.fits) << c.fatSectors << " sectors";
    }
}

TEST(FatTable, EntriesAndMediaTest)
{
    // FAT12: cluster 2 from the low 12 bits of the word at byte 3, cluster 3 from the high 12 bits at byte 4.
    const uint8_t t12[] = {0xF8, 0xFF, 0xFF, 0x03, 0x40, 0x00, 0xAB};
    EXPECT_EQ(FatEntry(ByteView(t12, sizeof t12), kFat12, 2), 0x003u);
    EXPECT_EQ(FatEntry(ByteView(t12, sizeof t12), kFat12, 3), 0x004u);
    // Entry 4 sits at byte 6, the table's last byte: read in bounds.
    EXPECT_EQ(FatEntry(ByteView(t12, sizeof t12), kFat12, 4), 0x0ABu);
    EXPECT_EQ(FatEntry(ByteView(t12, sizeof t12), kFat12, 5), 0u);
    const uint8_t t32[] = {0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0, 0, 0xF0};
    EXPECT_EQ(FatEntry(ByteView(t32, sizeof t32), kFat32, 2) & 0x0FFFFFFF, 10u);
    const uint8_t f0[] = {0xF0, 0xFF, 0xFF}, f8[] = {0xF8, 0xFF, 0x00};
    EXPECT_TRUE(FatMediaTest(ByteView(f0, 3)));
    EXPECT_FALSE(FatMediaTest(ByteView(f8, 3)));
}

// A reader with a FAT16 table set by hand.
struct Fat16Reader : CDosPartition {
    explicit Fat16Reader(std::vector<uint16_t> entries)
    {
        FatType = kFat16;
        FatState = 0;
        SectorsPerCluster = 1;
        for (uint16_t e : entries) FatBuffer.push_back(uint8_t(e)), FatBuffer.push_back(uint8_t(e >> 8));
        ClusterCount = entries.size();
    }
};

TEST(FatChain, EndsAtEndMarkAndAtLoops)
{
    Fat16Reader linear({0xFFF8, 0xFFFF, 0, 0, 0, 6, 0xFFFF, 0});
    EXPECT_EQ(linear.FollowFatChain(5), (std::vector<uint32_t>{5, 6}));
    Fat16Reader looped({0xFFF8, 0xFFFF, 0, 0, 0, 6, 5, 0});
    EXPECT_EQ(looped.FollowFatChain(5), (std::vector<uint32_t>{5, 6}));
    // A long looped chain ends after each cluster once.
    std::vector<uint16_t> big(60000);
    for (size_t i = 2; i < big.size(); ++i) big[i] = uint16_t(i + 1 < big.size() ? i + 1 : 2);
    Fat16Reader longLoop(big);
    EXPECT_EQ(longLoop.FollowFatChain(2).size(), big.size() - 2);
}

TEST(FatChain, ContiguousRunSkipsAllocatedClusters)
{
    Fat16Reader r({0xFFF8, 0xFFFF, 0, 0, 0, 0, 0, 0});
    r.ClusterCount = 200;
    r.ClusterStatusMap.assign(201, 0);
    r.ClusterStatusMap[101] = r.ClusterStatusMap[102] = 1;
    r.SectorSize = 512;
    EXPECT_EQ(r.GetClusterChain(100, 3 * 512, true), (std::vector<uint32_t>{100, 103, 104}));
    EXPECT_TRUE(r.GetClusterChain(100, 0, true).empty());
    r.MarkClusterFound(2);
    EXPECT_EQ(r.ClusterStatusMap[2], 0);
}

}  // namespace
