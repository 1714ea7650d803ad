// NTFS data planned from decoded runs, and copied from an in-memory volume.
#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/NtfsExtents.h"
#include "save/CopyPlan.h"
#include "tests/save/SaveTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint64_t kCluster = 4096;

NtfsFileData Plain(std::vector<ntfs::Run> runs, uint64_t size)
{
    NtfsFileData d;
    d.Runs = std::move(runs);
    d.Size = d.InitializedSize = size;
    return d;
}

std::vector<uint8_t> Copy(Source* device, const DataPlan& plan, CopyResult* result = nullptr)
{
    std::vector<uint8_t> got;
    const CopyResult r = CopyPlan(
        device, 512, plan,
        [&](const uint8_t* p, size_t n) {
            got.insert(got.end(), p, p + n);
            return true;
        },
        nullptr);
    if (result) *result = r;
    return got;
}

}  // namespace

TEST(NtfsPlan, RunsSparseAndInitializedSize)
{
    // Clusters 100 and 101, then one 16 back: 84 (as the run list's deltas give).
    const DataPlan frag = PlanNtfsData(Plain({{0, 2, 100, false}, {2, 1, 84, false}}, 9000), kCluster, 1 << 20);
    ASSERT_EQ(frag.Extents.size(), 2u);
    EXPECT_EQ(frag.Extents[0].Offset, (1u << 20) + 100 * kCluster);
    EXPECT_EQ(frag.Extents[0].Length, 2 * kCluster);
    EXPECT_EQ(frag.Extents[1].Offset, (1u << 20) + 84 * kCluster);
    EXPECT_EQ(frag.Extents[1].Length, 9000 - 2 * kCluster);  // cut to the size
    EXPECT_FALSE(frag.Short);

    // A sparse run of 3 clusters inside the file, and past the initialized size zeros.
    NtfsFileData d = Plain({{0, 1, 10, false}, {1, 3, 0, true}, {4, 2, 20, false}}, 6 * kCluster);
    d.InitializedSize = 5 * kCluster;
    const DataPlan sparse = PlanNtfsData(d, kCluster, 0);
    ASSERT_EQ(sparse.Extents.size(), 4u);
    EXPECT_EQ(sparse.Extents[1].Type, DataExtent::Kind::Zero);
    EXPECT_EQ(sparse.Extents[1].Length, 3 * kCluster);
    EXPECT_EQ(sparse.Extents[2].Length, kCluster);
    EXPECT_EQ(sparse.Extents[3].Type, DataExtent::Kind::Zero);
    EXPECT_EQ(sparse.Bytes(), 6 * kCluster);

    // Runs that end before the size: a short plan, never another file's bytes.
    EXPECT_TRUE(PlanNtfsData(Plain({{0, 1, 10, false}}, 3 * kCluster), kCluster, 0).Short);

    // Resident data is cut to the size.
    NtfsFileData r;
    r.Resident = true;
    r.ResidentBytes.assign(400, 7);
    r.Size = 300;
    EXPECT_EQ(PlanNtfsData(r, kCluster, 0).ResidentBytes.size(), 300u);
}

TEST(NtfsPlan, CompressionUnits)
{
    // Units of 16 clusters: one stored in 4 clusters (LZNT1), one all
    // stored (a plain copy), one all sparse (zeros), and a last short one.
    NtfsFileData d;
    d.Mark = 1;
    d.CompressionUnit = 4;
    d.Runs = {{0, 4, 50, false}, {4, 12, 0, true},    {16, 16, 200, false},
              {32, 16, 0, true}, {48, 1, 300, false}, {49, 15, 0, true}};
    d.Size = d.InitializedSize = 48 * kCluster + 1000;
    const DataPlan p = PlanNtfsData(d, kCluster, 0);
    ASSERT_EQ(p.Extents.size(), 4u);
    EXPECT_EQ(p.Extents[0].Type, DataExtent::Kind::Compressed);
    EXPECT_EQ(p.Extents[0].Length, 16 * kCluster);
    ASSERT_EQ(p.Extents[0].Stored.size(), 1u);
    EXPECT_EQ(p.Extents[0].Stored[0], std::make_pair(50 * kCluster, 4 * kCluster));
    EXPECT_EQ(p.Extents[1].Type, DataExtent::Kind::Copy);
    EXPECT_EQ(p.Extents[1].Length, 16 * kCluster);
    EXPECT_EQ(p.Extents[2].Type, DataExtent::Kind::Zero);
    EXPECT_EQ(p.Extents[3].Type, DataExtent::Kind::Compressed);
    EXPECT_EQ(p.Extents[3].Length, 1000u);  // the last unit cut to what remains

    // Copied from a volume: the unit expands to its 16 clusters.
    std::vector<uint8_t> vol(400 * kCluster, 0);
    // One compressed chunk of 6 bytes: 'k', then displacement 1 length
    // 4,095, which fills the chunk's 4,096 bytes with 'k'.
    const uint8_t chunk[] = {0x03, 0x80, 0x02, 'k', 0xFC, 0x0F};
    std::memcpy(vol.data() + 50 * kCluster, chunk, sizeof chunk);
    std::memcpy(vol.data() + 300 * kCluster, chunk, sizeof chunk);
    for (size_t i = 0; i < 16 * kCluster; ++i) vol[200 * kCluster + i] = uint8_t(i * 7);
    MemoryDisk disk("mem:ntfs-units", vol);
    CopyResult r;
    const std::vector<uint8_t> got = Copy(disk.Handle(), p, &r);
    ASSERT_EQ(got.size(), d.Size);
    EXPECT_FALSE(r.Damaged);
    EXPECT_EQ(got[0], 'k');
    EXPECT_EQ(got[4095], 'k');
    EXPECT_EQ(got[4096], 0);  // the unit's other chunks are zeros
    EXPECT_EQ(got[16 * kCluster + 5], uint8_t(5 * 7));
    EXPECT_EQ(got[32 * kCluster], 0);
    EXPECT_EQ(got[48 * kCluster + 999], 'k');
}

TEST(NtfsPlan, ACopyLeavesNothingOfTheLastOne)
{
    // The copy reads into its thread's buffer from the copy before: what the
    // next copy cannot read, and its holes, come out as zeros, never as the
    // bytes the last copy left there.
    MemoryDisk full("mem:copy-full", std::vector<uint8_t>(size_t(3) << 20, 0xAB));
    DataPlan big;
    big.Extents = {{DataExtent::Kind::Copy, 0, uint64_t(3) << 20, {}}};
    EXPECT_EQ(Copy(full.Handle(), big), std::vector<uint8_t>(size_t(3) << 20, 0xAB));

    const std::vector<uint8_t> bytes = Pattern(64 * 1024);
    MemoryDisk faulty("mem:copy-faulty",
                      std::make_shared<FaultySource>(std::make_shared<MemorySource>(bytes), std::set<uint64_t>{3, 4}));
    DataPlan p;
    p.Extents = {{DataExtent::Kind::Copy, 0, 8 * 512, {}},
                 {DataExtent::Kind::Zero, 0, (uint64_t(1) << 20) + 512, {}},
                 {DataExtent::Kind::Copy, 8192, 4096, {}}};
    std::vector<uint8_t> want(bytes.begin(), bytes.begin() + 4096);
    std::fill(want.begin() + 3 * 512, want.begin() + 5 * 512, 0);
    want.resize(want.size() + (size_t(1) << 20) + 512, 0);
    want.insert(want.end(), bytes.begin() + 8192, bytes.begin() + 12288);
    CopyResult r;
    EXPECT_EQ(Copy(faulty.Handle(), p, &r), want);
    EXPECT_EQ(r.Unreadable, 2u * 512);
    EXPECT_EQ(r.Written, want.size());
}
