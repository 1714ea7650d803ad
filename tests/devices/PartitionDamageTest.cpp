// The partition-map readers on small hand-made disks that show one damaged
// or unusual structure each, and the pure boot-sector and size helpers.
#include "DeviceTestSupport.h"

#include "devices/ApplePartitionMap.h"
#include "devices/BootSector.h"
#include "devices/GuidPartitionTable.h"
#include "devices/MbrPartitions.h"
#include "devices/MediaEnumeration.h"
#include "devices/PartitionRecord.h"
#include "devices/VolumeRecords.h"
#include "platform/Source.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <functional>
#include <tuple>
#include <cstring>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace devtest;

namespace {

// Passes reads on to a memory source and counts them, so that a test can put a bound on the work a
// damaged map causes.
class CountingSource final : public Source {
public:
    explicit CountingSource(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        // Counted before the read is passed on, so a read that fails counts as well.
        ++reads;
        return inner_.ReadAt(off, buf, len);
    }
    uint64_t Size() const override { return inner_.Size(); }
    std::atomic<uint64_t> reads{0};

private:
    MemorySource inner_;
};

// A zero-filled disk in memory, addressed by sector and byte offset. The writers check no bounds:
// an offset may run on into the next sector, but the caller must keep the write inside the disk.
struct MemDisk {
    std::vector<uint8_t> bytes;
    uint32_t ss;
    MemDisk(uint64_t sectors, uint32_t sectorSize = 512) : bytes(sectors * sectorSize, 0), ss(sectorSize) {}
    uint8_t* At(uint64_t sector, uint64_t off = 0) { return bytes.data() + sector * ss + off; }
    void Le32(uint64_t sector, uint64_t off, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) At(sector, off)[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void Le64(uint64_t sector, uint64_t off, uint64_t v)
    {
        for (int i = 0; i < 8; ++i) At(sector, off)[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // The Apple structures are big-endian, while MBR and GPT fields go through Le32 and Le64.
    void Be32(uint64_t sector, uint64_t off, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) At(sector, off)[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    void Text(uint64_t sector, uint64_t off, const char* t) { std::memcpy(At(sector, off), t, std::strlen(t)); }
    void Signature(uint64_t sector) { At(sector, 510)[0] = 0x55, At(sector, 511)[0] = 0xAA; }
    // Fills one of the four 16-byte entries from byte 446 on; index 3 lies at 494. The status byte
    // is left alone. The sector is signed on each call, so a test that wants no signature must
    // clear it after its last entry.
    void MbrEntry(uint64_t sector, int index, uint8_t type, uint32_t start, uint32_t count)
    {
        uint64_t e = 446 + 16 * index;
        At(sector, e + 4)[0] = type;
        Le32(sector, e + 8, start);
        Le32(sector, e + 12, count);
        Signature(sector);
    }
    // Start and count are in the map's own blocks, which need not be the disk's sectors. The map
    // length belongs in the entries too, so callers pass the same mapBlocks for a whole map.
    void ApmEntry(uint64_t sector, uint32_t mapBlocks, uint32_t start, uint32_t count, const char* name,
                  const char* type)
    {
        Text(sector, 0, "PM");
        Be32(sector, 4, mapBlocks);
        Be32(sector, 8, start);
        Be32(sector, 12, count);
        // The name field is 32 bytes, from 16 to 47. A name that fills it gets no closing zero,
        // and a longer one is cut so that it cannot run into the type at 48.
        std::memcpy(At(sector, 16), name, std::min<size_t>(32, std::strlen(name)));
        Text(sector, 48, type);
    }
};

class PartitionDamageTest : public ::testing::Test {
protected:
    void TearDown() override { SourceCache::Instance().Clear(); }
    // Registers the disk under a new name for each call, disk1, disk2 and so on, so that a test
    // can change its disk and read it again as another one. A given src replaces the plain memory
    // source, for counted or failing reads.
    std::vector<DriveRecord> Read(MemDisk& d, uint64_t diskBytes = 0, std::shared_ptr<Source> src = nullptr)
    {
        if (!src) src = std::make_shared<MemorySource>(d.bytes);
        QString path = RegisterDisk(QStringLiteral("disk%1").arg(++n_), src);
        // A diskBytes of 0 stands for the real size here. A test of an unknown size therefore has
        // to call VolumesOf itself.
        return VolumesOf(path, d.ss, diskBytes ? diskBytes : d.bytes.size());
    }
    int n_ = 0;
};

}  // namespace

namespace {

// A FAT boot sector from its geometry; the default is a FAT32 card.
struct Bpb {
    // The default is 131,072 sectors of 512 bytes, 64 MiB. After 32 reserved sectors and two FATs
    // of 128, 130,784 sectors remain, or 16,348 clusters of 8. That is below the usual FAT32
    // minimum of 65,525 clusters, yet the tests expect FAT32, so the cluster count alone cannot
    // decide it.
    uint8_t jump = 0xEB;
    uint16_t bps = 512;
    uint8_t spc = 8;
    uint16_t reserved = 32;
    uint8_t fats = 2;
    // No root entries and a zero 16-bit FAT size are what marks the layout as FAT32; the sizes are
    // then taken from the 32-bit fields.
    uint16_t rootEntries = 0;
    uint16_t total16 = 0;
    uint8_t media = 0xF8;
    uint16_t fatSize16 = 0;
    uint32_t total32 = 131072;
    uint32_t fatSize32 = 128;
};

// Writes the geometry only. The label and the file system text at 54 or 82 stay zero, so a sector
// made here can be recognised by its numbers but not by its text.
std::vector<uint8_t> FatBoot(const Bpb& b)
{
    std::vector<uint8_t> s(512, 0);
    auto le = [&](size_t off, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) s[off + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    s[0] = b.jump, s[1] = 0x58, s[2] = 0x90;
    std::memcpy(s.data() + 3, "mkfs.fat", 8);
    le(11, b.bps, 2), s[13] = b.spc, le(14, b.reserved, 2), s[16] = b.fats, le(17, b.rootEntries, 2);
    le(19, b.total16, 2), s[21] = b.media, le(22, b.fatSize16, 2), le(32, b.total32, 4), le(36, b.fatSize32, 4);
    s[510] = 0x55, s[511] = 0xAA;
    return s;
}

// The default volume fits exactly: the heap starts at 256 and holds 1,504 clusters of 8 sectors,
// so it ends at 256 + 12,032 = 12,288, the volume's length. A lengthHigh of 0x20 gives 8,192
// sectors, too few for that heap.
std::vector<uint8_t> ExFatBoot(uint8_t bpsShift = 9, uint8_t fats = 1, uint8_t lengthHigh = 0x30)
{
    std::vector<uint8_t> s(512, 0);
    s[0] = 0xEB, s[1] = 0x76, s[2] = 0x90;
    std::memcpy(s.data() + 3, "EXFAT   ", 8);
    s[73] = lengthHigh;          // 12,288 sectors
    s[80] = 128, s[84] = 16;     // the table at 128, 16 sectors long
    s[89] = 1;                   // the heap at 256
    s[92] = 0xE0, s[93] = 0x05;  // 1,504 clusters of 8 sectors
    // The sector size is a power of two: shift 9 is 512 bytes, 12 is 4,096 and 8 is 256. The 3
    // beside it makes 8 sectors per cluster.
    s[108] = bpsShift, s[109] = 3, s[110] = fats;
    s[510] = 0x55, s[511] = 0xAA;
    return s;
}

// An spc above 0x80 is the signed power-of-two form: 0xFC is -4 and means 2^4 = 16 sectors per
// cluster.
std::vector<uint8_t> NtfsBoot(uint16_t bps = 512, uint8_t spc = 8)
{
    std::vector<uint8_t> s(512, 0);
    s[0] = 0xEB, s[1] = 0x52, s[2] = 0x90;
    std::memcpy(s.data() + 3, "NTFS    ", 8);
    s[11] = static_cast<uint8_t>(bps), s[12] = static_cast<uint8_t>(bps >> 8), s[13] = spc, s[21] = 0xF8;
    s[40] = 0x40, s[41] = 0x42, s[42] = 0x0F;  // 1,000,000 sectors
    s[48] = 4;                                 // MFT at cluster 4
    s[510] = 0x55, s[511] = 0xAA;
    return s;
}

// The total goes in the 16-bit field and the 32-bit one is cleared. One reserved sector, two FATs
// of 9 and 14 sectors of root directory leave 2,847 clusters, below the 4,085 where FAT16 begins.
Bpb Floppy()  // 1.44 MB, as mkfs.fat -F 12 makes it
{
    Bpb b;
    b.spc = 1, b.reserved = 1, b.rootEntries = 224, b.total16 = 2880, b.total32 = 0, b.media = 0xF0;
    b.fatSize16 = 9, b.fatSize32 = 0;
    return b;
}

// 65,536 sectors do not fit in the 16-bit total, so total32 holds them. Less 4 reserved, 128 of
// FATs and 32 of root directory, 65,372 sectors or 16,343 clusters remain, which is in the FAT16
// range.
Bpb Fat16Card()
{
    Bpb b;
    b.spc = 4, b.reserved = 4, b.rootEntries = 512, b.total32 = 65536, b.fatSize16 = 64, b.fatSize32 = 0;
    return b;
}

// Takes the geometry by value and returns the changed copy, so a case can name its one difference
// from a good sector in a single expression.
template <typename F>
Bpb With(Bpb b, F change)
{
    change(b);
    return b;
}

}  // namespace

// Apple partition map

TEST_F(PartitionDamageTest, AppleMapCountOfAllOnesStopsAtTheDisksEnd)
{
    // The map claims 4,294,967,295 blocks on a disk of 64. The entry after the real ones is zero
    // and has no "PM", and the one data partition must still be found.
    MemDisk d(64);
    d.ApmEntry(1, 0xFFFFFFFF, 1, 2, "Apple", "Apple_partition_map");
    d.ApmEntry(2, 0xFFFFFFFF, 10, 20, "Data", "Apple_HFS");
    auto src = std::make_shared<CountingSource>(d.bytes);
    auto v = Read(d, 0, src);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].StartSector, 10u);
    EXPECT_EQ(v[0].GetFsTag(), QStringLiteral("HFS+"));  // no header, but a start that is not 0
    // At most one read for each sector of the disk, plus a few for the volume and the other
    // partition tests. A walk that trusted the count would go far beyond this.
    EXPECT_LE(src->reads.load(), 64u + 8u);

    // A disk whose size cannot be told is walked at most kMaxApmBlocks blocks.
    class NoSize final : public Source {
    public:
        explicit NoSize(std::vector<uint8_t> b) : inner(std::move(b)) {}
        int64_t ReadAt(uint64_t off, void* buf, size_t len) override
        {
            ++reads;
            return inner.ReadAt(off, buf, len);
        }
        // A size of 0 tells the reader that the disk's end is unknown, so the end cannot stop the
        // walk.
        uint64_t Size() const override { return 0; }
        MemorySource inner;
        uint64_t reads = 0;
    };
    auto src2 = std::make_shared<NoSize>(d.bytes);
    // Called directly because Read would replace the 0 with the real size.
    auto w = VolumesOf(RegisterDisk(QStringLiteral("unknown-size"), src2), 512, 0);
    EXPECT_EQ(w.size(), 1u);
    EXPECT_LE(src2->reads, kMaxApmBlocks + 8);
}

TEST_F(PartitionDamageTest, AppleMapInSecondSectorDoublesStartsAndLengths)
{
    // The map's first entry lies in sector 2 and the next in sector 4, so its blocks are 1,024
    // bytes long. Start 8 and length 16 in such blocks are 16 and 32 in sectors of 512.
    MemDisk d(128);
    d.ApmEntry(2, 2, 1, 2, "Apple", "Apple_partition_map");
    d.ApmEntry(4, 2, 8, 16, "Fat", "DOS_FAT_32");
    auto v = Read(d);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].StartSector, 16u);
    EXPECT_EQ(v[0].SectorCount, 32u);
    // The number is the entry's place in the map, where the map's own entry is number 1.
    EXPECT_EQ(v[0].PartitionNumber, 2u);
}

TEST_F(PartitionDamageTest, AppleMapVolumesAreClampedToTheDisk)
{
    // Of four entries one is listed. 50 + 1,000 runs past sector 100 and is cut to 50 sectors, the
    // entry at 200 starts past the end and is dropped, and the map itself and Apple_Boot are not
    // volumes.
    MemDisk d(100);
    d.ApmEntry(1, 4, 1, 3, "Apple", "Apple_partition_map");
    d.ApmEntry(2, 4, 50, 1000, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "DOS_FAT_32");  // 32 bytes, no zero
    d.ApmEntry(3, 4, 200, 10, "Past", "DOS_FAT_32");
    d.ApmEntry(4, 4, 60, 10, "Boot", "Apple_Boot");
    auto v = Read(d);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].SectorCount, 50u);
    // The name fills its field without a zero, so the reader has to stop after 32 bytes and not
    // run on into the type.
    EXPECT_EQ(v[0].GetName(), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"));
}

TEST_F(PartitionDamageTest, AppleHfsWrapperMovesToTheEmbeddedVolume)
{
    MemDisk d(400);
    d.ApmEntry(1, 2, 1, 2, "Apple", "Apple_partition_map");
    d.ApmEntry(2, 2, 100, 200, "Wrapper", "Apple_HFS");
    // Master directory block at byte 1,024 of the partition (sector 102).
    uint8_t* mdb = d.At(102);
    // "BD" marks a plain HFS volume. The fields that follow are big-endian and describe where the
    // HFS+ volume lies inside it.
    mdb[0] = 'B', mdb[1] = 'D';
    mdb[20] = 0, mdb[21] = 0, mdb[22] = 0x04, mdb[23] = 0;  // 1,024-byte allocation blocks
    mdb[28] = 0, mdb[29] = 6;                               // first allocation block at sector 6
    mdb[36] = 5, std::memcpy(mdb + 37, "Outer", 5);
    mdb[124] = 0x48, mdb[125] = 0x2B;  // embedded HFS+
    mdb[126] = 0, mdb[127] = 10;       // at allocation block 10
    // Embedded volume at 100 + 6 + 10 * 1024 / 512 = 126; its header at 128.
    uint8_t* vh = d.At(128);
    // An HFS+ header lies 1,024 bytes into its volume, hence two sectors after 126.
    vh[0] = 'H', vh[1] = '+';
    vh[40] = 0, vh[41] = 0, vh[42] = 0x10, vh[43] = 0;  // 4,096-byte blocks
    vh[44] = 0, vh[45] = 0, vh[46] = 0, vh[47] = 20;    // 20 blocks
    auto v = Read(d);
    ASSERT_EQ(v.size(), 1u);
    // The record moves to the inner volume, and its length comes from the inner header: 20 blocks
    // of 4,096 bytes are 160 sectors. The name still comes from the wrapper's directory block, not
    // from the map, and VolumeBaseSector keeps the partition's start.
    EXPECT_EQ(v[0].StartSector, 126u);
    EXPECT_EQ(v[0].SectorCount, 160u);
    EXPECT_EQ(v[0].GetName(), QStringLiteral("Outer"));
    EXPECT_EQ(v[0].GetFsTag(), QStringLiteral("HFS+"));
    EXPECT_EQ(v[0].VolumeBaseSector, 100u);
}

// MBR and EBR chains

TEST_F(PartitionDamageTest, ExtendedLinksThatLoopEndTheWalk)
{
    {
        // An extended entry in the MBR that points at the MBR itself.
        MemDisk d(64);
        d.MbrEntry(0, 0, 0x0C, 8, 8);
        // The link leads to sector 0, which has already been read. Following it again would list
        // the FAT partition twice or never end.
        d.MbrEntry(0, 1, 0x05, 0, 64);
        auto v = Read(d);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].GetName(), QStringLiteral("Drive 1"));
    }
    {
        // EBR 100 links to 150, which links back to 100.
        MemDisk d(300);
        // Logical starts count from their own EBR, so 100 + 1 = 101 and 150 + 1 = 151. Links count
        // from the outermost extended partition: 100 + 50 = 150, then 100 + 0 = 100, which was
        // read before and ends the walk.
        d.MbrEntry(0, 0, 0x05, 100, 200);
        d.MbrEntry(100, 0, 0x0C, 1, 10);
        d.MbrEntry(100, 1, 0x05, 50, 60);
        d.MbrEntry(150, 0, 0x0C, 1, 10);
        d.MbrEntry(150, 1, 0x05, 0, 60);
        auto v = Read(d);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].StartSector, 101u);
        EXPECT_EQ(v[1].StartSector, 151u);
    }
}

TEST_F(PartitionDamageTest, EbrChainIsCutAtItsLimit)
{
    // The chain is 500 links longer than the limit and has no loop, so neither the check for
    // tables already read nor a missing link can be what stops it at kMaxEbrChain.
    const uint32_t links = kMaxEbrChain + 500;
    MemDisk d(16 + 2ull * links + 4);
    d.MbrEntry(0, 0, 0x05, 16, 2 * links + 2);
    for (uint32_t i = 0; i < links; ++i) {
        // EBRs lie two sectors apart, at 16, 18, 20 and so on, with a one-sector partition behind
        // each. Links count from 16, so the link in EBR i is 2 * (i + 1).
        uint64_t ebr = 16 + 2ull * i;
        d.MbrEntry(ebr, 0, 0x0C, 1, 1);
        d.MbrEntry(ebr, 1, 0x05, 2 * (i + 1), 2);
    }
    auto v = Read(d);
    // One volume comes from each EBR read, so the number of volumes is also the number of links
    // followed.
    EXPECT_EQ(v.size(), kMaxEbrChain);
}

namespace {

// A source that yields on every read, so that walks on two threads interleave.
class YieldingSource final : public Source {
public:
    explicit YieldingSource(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        // Sleeping inside the read gives the other thread a chance to run in the middle of a walk,
        // even on a single processor.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return inner_.ReadAt(off, buf, len);
    }
    uint64_t Size() const override { return inner_.Size(); }

private:
    MemorySource inner_;
};

// One disk layout and what a walk of it must give. The order of starts matters, as the whole list
// is compared at once. A table that is met a second time does not add to tables.
struct WalkCase {
    const char* what;
    std::function<void(MemDisk&)> make;
    uint64_t sectors;
    std::vector<std::pair<uint64_t, std::string>> starts;  // start and name of each record
    size_t tables;                                         // MBR and EBRs read
};

// Shared by the single walk and the two-thread test, so both are held to the same results.
std::vector<WalkCase> WalkCases()
{
    return {
        {"primary, then two logical partitions in a nested chain",
         [](MemDisk& d) {
             // Traced: the primary starts at 8. The first EBR at 100 gives 100 + 63 = 163 and
             // links to 100 + 50 = 150, whose partition starts at 150 + 63 = 213. The tables read
             // are 0, 100 and 150.
             d.MbrEntry(0, 0, 0x0C, 8, 8);
             d.MbrEntry(0, 1, 0x05, 100, 200);
             d.MbrEntry(100, 0, 0x0C, 63, 10);   // relative to its EBR
             d.MbrEntry(100, 1, 0x05, 50, 100);  // relative to the outermost extended partition
             d.MbrEntry(150, 0, 0x0C, 63, 10);
         },
         300,
         {{8, "Drive 1"}, {163, "Drive 2"}, {213, "Drive 3"}},
         3},
        {"an EBR whose link leads back to the first EBR",
         [](MemDisk& d) {
             d.MbrEntry(0, 0, 0x05, 100, 200);
             d.MbrEntry(100, 0, 0x0C, 1, 10);
             d.MbrEntry(100, 1, 0x05, 50, 60);
             d.MbrEntry(150, 0, 0x0C, 1, 10);
             // A link of 0 is the start of the outermost extended partition, so it leads from 150
             // back to 100. It does not mean that there is no link; the entry's type says there is
             // one.
             d.MbrEntry(150, 1, 0x05, 0, 60);
         },
         300,
         {{101, "Drive 1"}, {151, "Drive 2"}},
         3},
        {"an EBR that links to itself",
         [](MemDisk& d) {
             d.MbrEntry(0, 0, 0x05, 40, 20);
             d.MbrEntry(40, 0, 0x0C, 2, 4);
             // 40 + 0 is the EBR itself. Its partition at 42 is listed once, and the tables read
             // are the MBR and this one EBR.
             d.MbrEntry(40, 1, 0x05, 0, 20);
         },
         64,
         {{42, "Drive 1"}},
         2},
    };
}

// Flattens the linked list into pairs that can be compared and printed. The zeros that pad the
// name are dropped, and the narrowing to char is enough because the expected names are plain
// ASCII.
std::vector<std::pair<uint64_t, std::string>> Walked(const PartitionList& list)
{
    std::vector<std::pair<uint64_t, std::string>> out;
    for (const MbrPartitionRecord* r = list.Head(); r; r = r->Next) {
        std::string name;
        for (char16_t c : r->Name)
            if (c) name += static_cast<char>(c);
        out.emplace_back(r->StartSector, name);
    }
    return out;
}

}  // namespace

TEST_F(PartitionDamageTest, MbrWalkFollowsNestedChainsAndEndsLoops)
{
    for (const WalkCase& c : WalkCases()) {
        SCOPED_TRACE(c.what);
        MemDisk d(c.sectors);
        c.make(d);
        MemorySource src(d.bytes);
        PartitionList list;
        MbrWalk walk(src, list);
        EXPECT_TRUE(walk.Read(0));
        EXPECT_EQ(Walked(list), c.starts);
        // Shows that the loops were cut by not reading a table twice, which the list of volumes
        // alone would not prove.
        EXPECT_EQ(walk.TablesRead(), c.tables);
        // The nesting depth has to be back at 0 once the walk returns, also after a chain that was
        // cut short.
        EXPECT_EQ(walk.Depth(), 0u);
        // A second walk numbers its drives from 1 again and meets no table
        // as already read.
        PartitionList again;
        EXPECT_TRUE(ReadMbrPartitions(src, again));
        EXPECT_EQ(Walked(again), c.starts);
    }
}

TEST_F(PartitionDamageTest, WalksOnTwoThreadsKeepTheirOwnState)
{
    // Each thread walks its own disk many times; walk state shared between
    // them would mix bases, names or the tables read.
    const std::vector<WalkCase> cases = WalkCases();
    // Each thread writes to its own element of got and mismatches, so the vectors need no lock.
    // They are read again only after both joins.
    std::vector<std::vector<std::pair<uint64_t, std::string>>> got(2);
    std::vector<int> mismatches(2, 0);
    auto run = [&](size_t which, const WalkCase& c) {
        MemDisk d(c.sectors);
        c.make(d);
        YieldingSource src(d.bytes);
        // Repeated because one pass might happen to finish without the other thread getting in
        // between. Mismatches are counted here and checked on the main thread.
        for (int i = 0; i < 20; ++i) {
            PartitionList list;
            ReadMbrPartitions(src, list);
            if (Walked(list) != c.starts) ++mismatches[which];
            got[which] = Walked(list);
        }
    };
    // std::thread copies its arguments, so the case is passed by std::cref. It stays valid because
    // cases lives until after the joins. The two layouts differ in their bases, names and tables,
    // so a mix-up would show.
    std::thread a(run, 0, std::cref(cases[0]));
    std::thread b(run, 1, std::cref(cases[1]));
    a.join();
    b.join();
    EXPECT_EQ(mismatches, (std::vector<int>{0, 0}));
    EXPECT_EQ(got[0], cases[0].starts);
    EXPECT_EQ(got[1], cases[1].starts);
}

TEST_F(PartitionDamageTest, MbrEntriesNumberedOnlyWhenRecognised)
{
    // The numbers count listed partitions, not table slots: slots 1 and 3 become Drive 1 and Drive
    // 2.
    MemDisk d(200);
    d.MbrEntry(0, 0, 0x83, 10, 10);  // Linux: passed over
    d.MbrEntry(0, 1, 0x0B, 20, 10);
    d.MbrEntry(0, 2, 0x00, 30, 10);  // empty
    d.MbrEntry(0, 3, 0xAF, 40, 10);
    auto v = Read(d);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].GetName(), QStringLiteral("Drive 1"));
    EXPECT_EQ(v[0].GetFsTag(), QStringLiteral("FAT32"));
    EXPECT_EQ(v[1].GetName(), QStringLiteral("Drive 2"));
    EXPECT_EQ(v[1].GetFsTag(), QStringLiteral("HFS+"));
    EXPECT_EQ(v[1].PartitionType, 0);
}

TEST_F(PartitionDamageTest, MbrVolumesAreClampedToTheDisk)
{
    // 50 + 0xFFFFFFFF would wrap to 49 in 32 bits and look like an end inside the disk, so the end
    // must be worked out in a wider type before it is clamped to 100.
    MemDisk d(100);
    d.MbrEntry(0, 0, 0x0C, 50, 0xFFFFFFFF);
    d.MbrEntry(0, 1, 0x0C, 100, 10);  // starts at the disk's end
    auto v = Read(d);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].StartSector, 50u);
    EXPECT_EQ(v[0].SectorCount, 50u);
    // 50 sectors of 512 bytes are 25,600 bytes, or 25 KB. The two blanks belong to the format of a
    // size without decimals.
    EXPECT_STREQ(v[0].SizeText.data(), "25  KB");
}

TEST_F(PartitionDamageTest, WithoutBootSignatureOrKnownEntriesNoMbrVolume)
{
    MemDisk d(64);
    d.MbrEntry(0, 0, 0xEE, 1, 63);
    EXPECT_TRUE(Read(d).empty());  // only a type outside the table: unpartitioned tests find nothing
    d.At(0, 510)[0] = 0;
    d.MbrEntry(0, 1, 0x0C, 8, 8);
    // Has to come after MbrEntry, which has just signed the sector again. The FAT entry alone
    // would otherwise be listed.
    d.At(0, 510)[0] = 0;  // no 0x55 0xAA
    EXPECT_TRUE(Read(d).empty());
}

TEST_F(PartitionDamageTest, UnreadableSectorsRecogniseNothing)
{
    MemDisk d(64);
    d.MbrEntry(0, 0, 0x07, 16, 16);
    auto inner = std::make_shared<MemorySource>(d.bytes);
    // The NTFS-group entry's boot sector cannot be read: listed, but not called NTFS.
    auto v = Read(d, 0, std::make_shared<FaultySource>(inner, std::set<uint64_t>{16}));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].GetName(), QStringLiteral("Drive 1"));
    EXPECT_TRUE(v[0].GetFsTag().isEmpty());
    EXPECT_EQ(v[0].FileSystemType, kFsOther);
    EXPECT_EQ(v[0].MftStartSector, 0u);
    // The table itself cannot be read: no volume.
    EXPECT_TRUE(Read(d, 0, std::make_shared<FaultySource>(inner, std::set<uint64_t>{0})).empty());
}

// GUID partition table

namespace {

// Writes a protective MBR and a primary header for the map. Both checksums are still zero, so the
// header is not valid until SealGpt has run, and that must come after the last GptEntryAt.
void WriteGptHeader(MemDisk& d, uint32_t count, uint32_t entrySize, uint64_t entriesLba = 2)
{
    d.MbrEntry(0, 0, 0xEE, 1, 0xFFFFFFFF);
    d.Text(1, 0, "EFI PART");
    d.Le32(1, 8, 0x00010000);
    d.Le32(1, 12, 92);
    d.Le64(1, 24, 1);
    d.Le64(1, 72, entriesLba);
    d.Le32(1, 80, count);
    d.Le32(1, 84, entrySize);
}

uint32_t Crc(const uint8_t* p, uint64_t n)
{
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
}

// Puts the checksums of the header at sector into it, once its array is
// written; an array that does not fit the disk keeps a zero checksum.
void SealGpt(MemDisk& d, uint64_t sector = 1)
{
    // Works from the fields already in the header, so a backup header with its own array place can
    // be sealed in the same way.
    ByteView h(d.At(sector), d.ss);
    uint64_t at = h.le64(72) * d.ss, bytes = uint64_t(h.le32(80)) * h.le32(84);
    // The sector number is tested first because at may have wrapped: 0xFFFFFFFFFFFFFFFF * 512 does
    // not fit in 64 bits. Once it passes, at lies inside the disk and the subtraction cannot go
    // below zero.
    if (h.le64(72) < d.bytes.size() / d.ss && bytes <= d.bytes.size() - at)
        d.Le32(sector, 88, Crc(d.bytes.data() + at, bytes));
    // The array's checksum lies at byte 88, inside the 92 bytes that the header's checksum covers,
    // so it had to be written first. The header's own field counts as zero while its checksum is
    // worked out.
    d.Le32(sector, 16, 0);
    d.Le32(sector, 16, Crc(d.At(sector), h.le32(12)));
}

// The place is given in bytes so that tests can use other entry sizes. The last sector is part of
// the partition. The name is spread to two bytes for each letter and stops at 36, the field's
// length.
void GptEntryAt(MemDisk& d, uint64_t byteOff, const std::array<uint8_t, 16>& type, uint64_t first, uint64_t last,
                const char* name, uint16_t uniqueLow = 1)
{
    uint8_t* e = d.bytes.data() + byteOff;
    std::memcpy(e, type.data(), 16);
    // Only the low two bytes of the unique GUID are set. That is enough to make an entry without a
    // type differ from an empty one.
    e[16] = static_cast<uint8_t>(uniqueLow), e[17] = static_cast<uint8_t>(uniqueLow >> 8);
    for (int i = 0; i < 8; ++i)
        e[32 + i] = static_cast<uint8_t>(first >> (8 * i)), e[40 + i] = static_cast<uint8_t>(last >> (8 * i));
    for (size_t i = 0; name[i] && i < 36; ++i) e[56 + 2 * i] = static_cast<uint8_t>(name[i]);
}

constexpr std::array<uint8_t, 16> kZero{};
constexpr std::array<uint8_t, 16> kLinux = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                            0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
constexpr std::array<uint8_t, 16> kMsReserved = {0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D,
                                                 0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};

}  // namespace

TEST_F(PartitionDamageTest, GptWalkAfterEfiPartition)
{
    MemDisk d(1200);
    WriteGptHeader(d, 128, 128);
    uint64_t a = 2 * 512;
    // With an EFI system partition first, entries that have no type but do have a GUID are passed
    // over. The next test shows that the same entry ends the walk when the disk begins otherwise.
    // The EFI partition itself is not listed.
    GptEntryAt(d, a + 0 * 128, kGptTypeEfiSystem, 40, 59, "EFI");
    GptEntryAt(d, a + 1 * 128, kZero, 0, 0, "", 7);  // no type, has GUID: passed over
    GptEntryAt(d, a + 2 * 128, kGptTypeBasicData, 100, 199, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    GptEntryAt(d, a + 3 * 128, kGptTypeHfsPlus, 200, 299, "Mac");
    // The last sector lies before the first, so the entry is dropped. A length of 400 - 500 + 1
    // would wrap to a huge number.
    GptEntryAt(d, a + 4 * 128, kGptTypeBasicData, 500, 400, "Backwards");
    // A valid range and a listed type, yet left out of the result: beside its place, only the name
    // sets it apart from the first data partition.
    GptEntryAt(d, a + 5 * 128, kGptTypeBasicData, 300, 399, "Booter Stuff");
    GptEntryAt(d, a + 6 * 128, kLinux, 400, 499, "Linux");
    GptEntryAt(d, a + 7 * 128, kLinux, 600, 699, "PlusInLinux");
    std::array<uint8_t, 16> ends = kGptTypeBasicData;
    // Entry 1 has a type of zeros throughout and is skipped; here only the first two bytes are
    // zero, and the walk ends. The valid entry behind it proves that.
    ends[0] = ends[1] = 0;  // type begins 00 00: the end
    GptEntryAt(d, a + 8 * 128, ends, 700, 799, "End");
    GptEntryAt(d, a + 9 * 128, kGptTypeBasicData, 800, 899, "Unseen");
    // FAT16 named in lower case through the boot sector's jump; HFSX header.
    d.At(100, 0)[0] = 0xEB, d.At(100, 1)[0] = 0x3C;
    // The text lies 6 bytes before the value of the jump's second byte: 0x3C is 60, which gives
    // 54.
    d.Text(100, 54, "fat16   ");
    // Sector 202 is 1,024 bytes into the partition at 200, where an HFS+ or HFSX header belongs.
    d.Text(202, 0, "HX");
    d.Text(602, 0, "H+");
    // Has to follow the last entry, since the checksum covers the whole array.
    SealGpt(d);
    auto v = Read(d);
    ASSERT_EQ(v.size(), 4u);
    // The entry holds 36 letters and the record keeps the first 32.
    EXPECT_EQ(v[0].GetName(), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"));
    EXPECT_EQ(v[0].GetFsTag(), QStringLiteral("FAT16"));
    EXPECT_EQ(v[0].PartitionType, 4);
    // 199 - 100 + 1, as both ends are part of the partition.
    EXPECT_EQ(v[0].SectorCount, 100u);
    EXPECT_EQ(v[1].GetFsTag(), QStringLiteral("HFSX"));
    // Other types say nothing by their type; an HFS+ header of their own names them.
    EXPECT_EQ(v[2].GetName(), QStringLiteral("Linux"));
    EXPECT_TRUE(v[2].GetFsTag().isEmpty());
    EXPECT_EQ(v[3].GetFsTag(), QStringLiteral("HFS+"));
    for (const DriveRecord& r : v) EXPECT_EQ(r.PartitionScheme, 2);
}

TEST_F(PartitionDamageTest, GptWalkFromFirstEntryAndHandOverToMbr)
{
    {
        MemDisk d(1200);
        WriteGptHeader(d, 128, 128);
        GptEntryAt(d, 1024, kGptTypeBasicData, 100, 199, "First");
        GptEntryAt(d, 1024 + 128, kZero, 0, 0, "", 7);  // ends walk B
        GptEntryAt(d, 1024 + 256, kGptTypeBasicData, 300, 399, "Unseen");
        SealGpt(d);
        auto v = Read(d);
        ASSERT_EQ(v.size(), 1u);
        // Sector 100 is readable but empty, so the tag comes from the partition type alone and
        // does not say which FAT it is.
        EXPECT_EQ(v[0].GetFsTag(), QStringLiteral("FAT"));
    }
    {
        // First entry of another type: the disk is read through its protective MBR.
        MemDisk d(1200);
        // The protective MBR holds nothing but a 0xEE entry, so handing over to it gives an empty
        // list although the second GPT entry is a good data partition.
        WriteGptHeader(d, 128, 128);
        GptEntryAt(d, 1024, kMsReserved, 34, 99, "MSR");
        GptEntryAt(d, 1024 + 128, kGptTypeBasicData, 100, 199, "Data");
        SealGpt(d);
        EXPECT_TRUE(Read(d).empty());
    }
}

TEST_F(PartitionDamageTest, GptHeaderFieldsAreRangeChecked)
{
    // Absurd count, entry size and array place are no table, whatever the
    // checksum says, and no array that large is read: with no backup copy
    // either, the protective MBR lists nothing.
    for (auto [count, size, lba] :
         {std::tuple{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull}, std::tuple{0x10000u, 128u, 2ull}}) {
        // The second case asks for 65,536 entries of 128 bytes, 8 MiB, on a disk of 20,480 bytes.
        // SealGpt still gives the header a correct checksum of its own, so it is the range check
        // that has to refuse it.
        MemDisk d(40);
        WriteGptHeader(d, count, size, lba);
        GptEntryAt(d, 1024, kGptTypeBasicData, 20, 29, "A");
        SealGpt(d);
        EXPECT_TRUE(Read(d).empty()) << count;
    }

    // A sane larger entry size is honoured, and the header's count ends the walk.
    MemDisk e(1200);
    // Entries of 256 bytes lie at 1,024, 1,280 and so on. A reader that stepped by 128 would meet
    // zeros after the first. Four are written, but the count of 2 ends the walk at the one that
    // starts at 110.
    WriteGptHeader(e, 2, 256);
    for (int k = 0; k < 4; ++k) GptEntryAt(e, 1024 + 256 * k, kGptTypeBasicData, 100 + 10 * k, 109 + 10 * k, "P");
    SealGpt(e);
    auto w = Read(e);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[1].StartSector, 110u);
}

TEST_F(PartitionDamageTest, GptPartitionsWhoseSectorsCannotBeReadAreNotNamed)
{
    MemDisk d(1200);
    WriteGptHeader(d, 128, 128);
    GptEntryAt(d, 1024, kGptTypeBasicData, 100, 199, "Data");
    GptEntryAt(d, 1024 + 128, kGptTypeHfsPlus, 200, 299, "Mac");
    SealGpt(d);
    auto inner = std::make_shared<MemorySource>(d.bytes);
    // Sector 100 is the data partition's boot sector and 202 the place of the other's HFS+ header.
    // Both partitions stay listed, but a failed read leaves the tag empty, where a readable empty
    // sector gives "FAT" by type.
    auto v = Read(d, 0, std::make_shared<FaultySource>(inner, std::set<uint64_t>{100, 202}));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(v[0].GetFsTag().isEmpty());
    EXPECT_TRUE(v[1].GetFsTag().isEmpty());
}

TEST_F(PartitionDamageTest, GptCopiesAreCheckedAndTheBackupStandsIn)
{
    // Primary header at 1 with its array at 2; backup array at 1167 and its
    // header at the last sector, 1199. The copies name their partition apart
    // so that the test sees which one was read.
    enum Damage { None, PrimaryHeader, PrimaryArray, PrimaryPlace, PrimaryArrayPastFirstRead, Both, BackupOnly };
    struct Case {
        Damage damage;
        const char* name;  // empty: no volume
    } cases[] = {
        {None, "Primary"},
        {PrimaryHeader, "Backup"},
        {PrimaryArray, "Backup"},
        {PrimaryPlace, "Backup"},                // the header says it lies elsewhere
        {PrimaryArrayPastFirstRead, "Primary"},  // read from the disk on its own
        {Both, ""},
        {BackupOnly, "Primary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        MemDisk d(1200);
        const uint64_t last = 1199;
        // An array of 128 entries of 128 bytes takes 32 sectors. From 1,100 it ends at 1,131,
        // clear of the backup array, which runs from 1,167 to 1,198.
        WriteGptHeader(d, 128, 128, c.damage == PrimaryArrayPastFirstRead ? 1100 : 2);
        GptEntryAt(d, (c.damage == PrimaryArrayPastFirstRead ? 1100 : 2) * 512, kGptTypeBasicData, 100, 199, "Primary");
        // Changed before the header is sealed, so its checksum is right and only the place it
        // states, 5 instead of 1, is wrong.
        if (c.damage == PrimaryPlace) d.Le64(1, 24, 5);
        SealGpt(d);
        // The backup starts as a copy of the primary. Its own place and that of its array are then
        // changed, so it needs checksums of its own.
        std::memcpy(d.At(last), d.At(1), 512);
        d.Le64(last, 24, last);
        d.Le64(last, 72, last - 32);
        GptEntryAt(d, (last - 32) * 512, kGptTypeBasicData, 100, 199, "Backup");
        SealGpt(d, last);
        // These bits are flipped after sealing, so the stored checksums no longer match. Byte 40
        // and byte 60 lie in the 92 covered header bytes, and byte 32 of the array is the first
        // entry's start.
        if (c.damage == PrimaryHeader || c.damage == Both) d.At(1, 40)[0] ^= 1;
        if (c.damage == PrimaryArray) d.At(2, 32)[0] ^= 1;
        if (c.damage == Both || c.damage == BackupOnly) d.At(last, 60)[0] ^= 1;
        auto v = Read(d);
        // With both copies damaged the protective MBR is what is left, and it lists nothing.
        if (!*c.name) {
            EXPECT_TRUE(v.empty());
            continue;
        }
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].GetName(), QString::fromLatin1(c.name));
        EXPECT_EQ(v[0].StartSector, 100u);
        EXPECT_EQ(v[0].PartitionScheme, 2);
    }
}

// Disks without partition table

TEST_F(PartitionDamageTest, BootSectorCodeIsNoTableButARealTableWins)
{
    Bpb small;
    small.total32 = 4096, small.fatSize32 = 16;
    auto boot = FatBoot(small);
    // Boot code and its message where the entries would be, one byte of it
    // reading as a FAT type far past the disk's end.
    const char* text = "Non-system disk or disk error\r\nReplace and press any key when ready\r\n";
    // Copies 64 bytes, the whole room of the four entries from 446 to 509, and leaves the
    // signature at 510. The first status byte is now 'N', 0x4E, which no real table holds.
    std::memcpy(boot.data() + 446, text, 64);
    boot[446 + 4] = 0x0C;
    MemDisk d(4096);
    std::memcpy(d.At(0), boot.data(), 512);
    auto v = Read(d);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].GetFsTag(), QStringLiteral("FAT32"));
    EXPECT_EQ(v[0].StartSector, 0u);
    EXPECT_EQ(v[0].SectorCount, 4096u);
    // Scheme 0 marks a volume that fills the disk without a table; an MBR partition gives 3 and a
    // GPT one 2.
    EXPECT_EQ(v[0].PartitionScheme, 0);

    // The same sector holding a sane table is an MBR.
    std::memset(d.At(0, 446), 0, 64);
    // The FAT32 geometry in front is still complete, so this shows that a sane table is preferred
    // to the boot sector around it.
    d.MbrEntry(0, 0, 0x0C, 64, 1000);
    auto m = Read(d);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].GetName(), QStringLiteral("Drive 1"));
    EXPECT_EQ(m[0].StartSector, 64u);
    EXPECT_EQ(m[0].PartitionScheme, 3);
}

TEST_F(PartitionDamageTest, BareHfsVolumes)
{
    {
        // A plain HFS volume: no boot signature, the master directory block at byte 1,024.
        MemDisk d(400);
        // Sector 2 is byte 1,024. The name is stored with its length first, at 36, and its letters
        // from 37 on.
        uint8_t* mdb = d.At(2);
        mdb[0] = 'B', mdb[1] = 'D';
        mdb[36] = 7, std::memcpy(mdb + 37, "Classic", 7);
        auto v = Read(d);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].GetName(), QStringLiteral("Classic"));
        EXPECT_EQ(v[0].GetFsTag(), QStringLiteral("HFS"));
        EXPECT_EQ(v[0].FileSystemType, kFsHfs);
        EXPECT_EQ(v[0].StartSector, 0u);
        EXPECT_EQ(v[0].SectorCount, 400u);
        EXPECT_EQ(v[0].PartitionScheme, 0);
    }
    {
        // An HFS wrapper: the HFS+ volume inside it, at 6 + 10 * 1,024 / 512 = 26.
        MemDisk d(400);
        uint8_t* mdb = d.At(2);
        mdb[0] = 'B', mdb[1] = 'D';
        mdb[22] = 0x04;                    // 1,024-byte allocation blocks
        mdb[29] = 6;                       // first allocation block at sector 6
        mdb[124] = 0x48, mdb[125] = 0x2B;  // embedded HFS+
        mdb[127] = 10;                     // at allocation block 10
        d.Text(28, 0, "H+");
        auto v = Read(d);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].GetFsTag(), QStringLiteral("HFS+"));
        EXPECT_EQ(v[0].StartSector, 26u);
        // The inner header gives no block size or count here, so the length is the rest of the
        // disk: 400 - 26.
        EXPECT_EQ(v[0].SectorCount, 374u);
    }
}

// Pure helpers

TEST(BootSectorTest, UnpartitionedBootSectorTests)
{
    using K = BootSectorKind;
    // ss is the unit the disk is read in, which may differ from the sector size in the boot
    // sector. end is counted in that unit: 131,072 sectors of 512 bytes are 16,384 of 4,096. An
    // end of 0 with a kind means that the volume is recognised but its length is not believed.
    struct Case {
        const char* what;
        std::vector<uint8_t> sector;
        uint32_t ss;
        K kind;
        uint8_t type;
        uint64_t end;
    } cases[] = {
        {"FAT32 card", FatBoot({}), 512, K::Fat32, 0x0B, 131072},
        {"FAT32, one sector per cluster", FatBoot(With(Bpb{}, [](Bpb& b) { b.spc = 1; })), 512, K::Fat32, 0x0B, 131072},
        {"FAT32 read on 4 KiB sectors", FatBoot({}), 4096, K::Fat32, 0x0B, 16384},
        {"FAT16 card", FatBoot(Fat16Card()), 512, K::Fat16, 4, 65536},
        {"1.44 MB floppy", FatBoot(Floppy()), 512, K::Fat12, 1, 2880},
        {"720 KB floppy, media F9",
         FatBoot(
             With(Floppy(),
                  [](Bpb& b) { b.spc = 2, b.rootEntries = 112, b.total16 = 1440, b.media = 0xF9, b.fatSize16 = 3; })),
         512, K::Fat12, 1, 1440},
        {"E9 jump", FatBoot(With(Bpb{}, [](Bpb& b) { b.jump = 0xE9; })), 512, K::Fat32, 0x0B, 131072},
        {"2 KiB sectors", FatBoot(With(Bpb{}, [](Bpb& b) { b.bps = 2048, b.spc = 2; })), 512, K::Fat32, 0x0B,
         131072 * 4},
        {"no jump", FatBoot(With(Bpb{}, [](Bpb& b) { b.jump = 0x33; })), 512, K::None, 0, 0},
        {"256-byte sectors", FatBoot(With(Bpb{}, [](Bpb& b) { b.bps = 256; })), 512, K::None, 0, 0},
        {"8 KiB sectors", FatBoot(With(Bpb{}, [](Bpb& b) { b.bps = 8192; })), 512, K::None, 0, 0},
        {"768-byte sectors", FatBoot(With(Bpb{}, [](Bpb& b) { b.bps = 768; })), 512, K::None, 0, 0},
        {"no sectors per cluster", FatBoot(With(Bpb{}, [](Bpb& b) { b.spc = 0; })), 512, K::None, 0, 0},
        {"3 sectors per cluster", FatBoot(With(Bpb{}, [](Bpb& b) { b.spc = 3; })), 512, K::None, 0, 0},
        {"no reserved sector", FatBoot(With(Bpb{}, [](Bpb& b) { b.reserved = 0; })), 512, K::None, 0, 0},
        {"no FAT", FatBoot(With(Bpb{}, [](Bpb& b) { b.fats = 0; })), 512, K::None, 0, 0},
        {"three FATs", FatBoot(With(Bpb{}, [](Bpb& b) { b.fats = 3; })), 512, K::None, 0, 0},
        {"media 0x12", FatBoot(With(Bpb{}, [](Bpb& b) { b.media = 0x12; })), 512, K::None, 0, 0},
        {"no sectors", FatBoot(With(Bpb{}, [](Bpb& b) { b.total32 = 0; })), 512, K::None, 0, 0},
        {"tables fill the volume", FatBoot(With(Bpb{}, [](Bpb& b) { b.fatSize32 = 70000; })), 512, K::None, 0, 0},
        {"FAT32 with root entries", FatBoot(With(Bpb{}, [](Bpb& b) { b.rootEntries = 512; })), 512, K::None, 0, 0},
        {"exFAT", ExFatBoot(), 512, K::ExFat, 0, 12288},
        {"exFAT of 4 KiB sectors", ExFatBoot(12), 512, K::ExFat, 0, 12288 * 8},
        {"exFAT of 256-byte sectors", ExFatBoot(8), 512, K::None, 0, 0},
        {"exFAT with three FATs", ExFatBoot(9, 3), 512, K::None, 0, 0},
        {"exFAT whose length leaves no room for its heap", ExFatBoot(9, 1, 0x20), 512, K::ExFat, 0, 0},
        {"NTFS", NtfsBoot(), 512, K::Ntfs, 0, 1000001},
        {"NTFS of 2^4 sectors per cluster", NtfsBoot(512, 0xFC), 512, K::Ntfs, 0, 1000001},
        {"NTFS of 1 KiB sectors", NtfsBoot(1024), 512, K::Ntfs, 0, 2000002},
        {"NTFS of 100-byte sectors", NtfsBoot(100), 512, K::None, 0, 0},
        {"NTFS of 3 sectors per cluster", NtfsBoot(512, 3), 512, K::None, 0, 0},
    };
    // exFAT keeps the FAT fields zero.
    auto dirty = ExFatBoot();
    // Byte 13 is FAT's sectors per cluster. A sector with the exFAT name and a value there is
    // refused.
    dirty[13] = 8;
    // Most cases differ from a good sector in one field. Where the tables fill the volume, two
    // FATs of 70,000 sectors and 32 reserved make 140,032, more than the 131,072 there are.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteView b(c.sector.data(), c.sector.size());
        EXPECT_EQ(RecogniseBootSector(b), c.kind);
        auto v = ParseUnpartitionedBootSector(b, c.ss);
        EXPECT_EQ(v.Found, c.kind != K::None);
        EXPECT_EQ(v.PartitionType, c.type);
        // NTFS counts one sector fewer than the volume takes, as its backup boot sector follows
        // the counted ones: 1,000,000 gives 1,000,001. With sectors of 1 KiB the one is added
        // before the change of unit, which gives 2,000,002.
        EXPECT_EQ(v.EndSector, c.end);
    }
    EXPECT_EQ(RecogniseBootSector(ByteView(dirty.data(), dirty.size())), K::None);

    // FAT16 keeps the blanks of its label; FAT32 loses them; FAT12 has no name.
    auto f16 = FatBoot(Fat16Card());
    // The label lies at 43 in a FAT12 or FAT16 boot sector and at 71 in a FAT32 one.
    std::memcpy(f16.data() + 43, "CARD       ", 11);
    EXPECT_EQ(ParseUnpartitionedBootSector(ByteView(f16.data(), 512), 512).Label, "CARD       ");
    auto f32 = FatBoot({});
    std::memcpy(f32.data() + 71, "NO NAME    ", 11);
    EXPECT_EQ(ParseUnpartitionedBootSector(ByteView(f32.data(), 512), 512).Label, "NO NAME");
    auto f12 = FatBoot(Floppy());
    std::memcpy(f12.data() + 43, "FLOPPY     ", 11);
    EXPECT_TRUE(ParseUnpartitionedBootSector(ByteView(f12.data(), 512), 512).Label.empty());
    // The NTFS cluster field counts sectors, also in its power-of-two form.
    auto nt = NtfsBoot(512, 0xFC);
    auto v = ParseUnpartitionedBootSector(ByteView(nt.data(), 512), 512);
    EXPECT_EQ(v.SectorsPerCluster, 16u);
    // Cluster 4 times 16 sectors per cluster.
    EXPECT_EQ(v.MftStartSector, 64u);
}

TEST(BootSectorTest, SaneMbrTables)
{
    // The sectors built from these entries carry no 0x55 0xAA, so the check under test looks at
    // the entries alone; the signature is a matter for its caller.
    struct Entry {
        uint8_t status, type;
        uint32_t start, count;
    };
    // A disk of 0 means that its size is unknown, and the end test is left out. The ends are
    // exclusive: 1 + 10 = 11 touches a partition at 11 but overlaps one at 10, and 50 + 51 = 101
    // is past a disk of 100.
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        uint64_t disk;
        bool sane;
    } cases[] = {
        {"one FAT partition", {{0x80, 0x0C, 2048, 4096}}, 8192, true},
        {"two that touch", {{0, 0x0C, 1, 10}, {0, 0x07, 11, 10}}, 100, true},
        {"size unknown", {{0, 0x0C, 2048, 1u << 30}}, 0, true},
        {"empty", {}, 100, false},
        {"status 0x4E", {{0x4E, 0x0C, 1, 10}}, 100, false},
        {"starts at sector 0", {{0, 0x0C, 0, 10}}, 100, false},
        {"no sectors", {{0, 0x0C, 1, 0}}, 100, false},
        {"past the disk", {{0, 0x0C, 50, 51}}, 100, false},
        {"overlapping", {{0, 0x0C, 1, 10}, {0, 0x07, 10, 10}}, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> s(512, 0);
        for (size_t i = 0; i < c.entries.size(); ++i) {
            uint8_t* e = s.data() + 446 + 16 * i;
            e[0] = c.entries[i].status, e[4] = c.entries[i].type;
            for (int k = 0; k < 4; ++k)
                e[8 + k] = static_cast<uint8_t>(c.entries[i].start >> (8 * k)),
                      e[12 + k] = static_cast<uint8_t>(c.entries[i].count >> (8 * k));
        }
        EXPECT_EQ(IsSaneMbrTable(ByteView(s.data(), s.size()), c.disk), c.sane);
    }
}

TEST(BootSectorTest, NtfsFieldsDoNotWrap)
{
    std::vector<uint8_t> b(512, 0);
    std::memcpy(b.data() + 3, "NTFS    ", 8);
    // The byte is read as signed: 0xF4 is -12.
    b[13] = 0xF4;  // 2^12 sectors per cluster
    EXPECT_EQ(NtfsSectorsPerCluster(ByteView(b.data(), 512)), 4096u);
    b[13] = 0x81;  // 2^127: nonsense
    EXPECT_EQ(NtfsSectorsPerCluster(ByteView(b.data(), 512)), 0u);
    b[13] = 8;
    // This cluster number times 8 does not fit in 64 bits. The result has to be 0, for no known
    // place, and not a wrapped number that looks like a sector.
    for (int i = 0; i < 8; ++i) b[48 + i] = 0xFF;
    EXPECT_EQ(NtfsMftStartSector(ByteView(b.data(), 512)), 0u);
    b[48] = 4, std::memset(b.data() + 49, 0, 7);
    EXPECT_EQ(NtfsMftStartSector(ByteView(b.data(), 512)), 32u);
}

TEST(BootSectorTest, FatTypeThroughTheJump)
{
    // The type text is looked for 6 bytes before the value at byte 1: 0x58 is 88, which gives 82,
    // and 0x3C gives 54. A value of 5 would point before the sector, so no type comes back.
    std::vector<uint8_t> b(512, 0);
    b[1] = 0x58;
    std::memcpy(b.data() + 82, "FAT32   ", 8);
    EXPECT_EQ(FatTypeFromJump(ByteView(b.data(), 512)), 0x0B);
    b[1] = 0x3C;
    std::memcpy(b.data() + 54, "fat16   ", 8);
    EXPECT_EQ(FatTypeFromJump(ByteView(b.data(), 512)), 0x04);
    b[1] = 5;
    EXPECT_EQ(FatTypeFromJump(ByteView(b.data(), 512)), 0);
    // 255 - 6 is 249, beyond the 64 bytes of the view.
    b[1] = 0xFF;  // past a short view: reads as zeros
    EXPECT_EQ(FatTypeFromJump(ByteView(b.data(), 64)), 0);
}

TEST(BootSectorTest, NtfsVolumeNameAttributeWalk)
{
    // Record: attributes from offset 56; STANDARD_INFORMATION, then VOLUME_NAME.
    auto record = [](uint32_t nameLen, uint32_t endType) {
        // The first attribute is 96 bytes long, so the second starts at 56 + 96 = 152 and its name
        // at 176, behind a 24-byte header. A length of 40 leaves 16 bytes: 12 for the six letters,
        // and zeros that must not end up in the name.
        std::vector<uint8_t> r(1024, 0);
        std::memcpy(r.data(), "FILE", 4);
        r[20] = 56;
        auto put32 = [&](size_t off, uint32_t v) {
            for (int i = 0; i < 4; ++i) r[off + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put32(56, 0x10), put32(60, 96);
        put32(152, endType), put32(156, nameLen);
        const char16_t name[] = u"Photos";
        for (int i = 0; i < 6; ++i) r[176 + 2 * i] = static_cast<uint8_t>(name[i]);
        return r;
    };
    // The limits are taken around that header: 24 is just enough and gives an empty name, 23 is
    // too short. From 152 there are 872 bytes left in the record, so 2,000 runs past it. A length
    // of 0 would keep the walk in one place for good.
    struct Case {
        uint32_t len, type;
        const char16_t* want;
    } cases[] = {
        {40, 0x60, u"Photos"}, {24, 0x60, u""},  // empty name
        {23, 0x60, u""},                         // shorter than its header
        {2000, 0x60, u""},                       // longer than the bytes left
        {40, 0xFFFFFFFF, u""},                   // end marker before any name
        {0, 0x80, u""},                          // a zero length ends the walk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        auto r = record(c.len, c.type);
        EXPECT_EQ(ParseNtfsVolumeName(ByteView(r.data(), r.size())), std::u16string(c.want));
    }
    // The update sequence puts back the bytes at 510 before the walk.
    std::vector<uint8_t> r(1024, 0);
    std::memcpy(r.data(), "FILE", 4);
    r[4] = 48, r[6] = 3;         // array at 48, three entries
    r[48] = 0xAA, r[49] = 0xBB;  // sequence number
    r[50] = 0, r[51] = 0;        // original bytes 510..511: the top of the length
    r[20] = 56;
    auto put32 = [&](size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) r[off + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // 56 + 448 puts the next attribute at 504, so its length at 508 to 511 lies across the two
    // bytes that the update sequence replaces. Until they are put back, the length runs far past
    // the record.
    put32(56, 0x10), put32(60, 448);   // next attribute at 504
    put32(504, 0x60), put32(508, 32);  // name of 8 bytes at 528; the length's top half lies at 510
    r[510] = 0xAA, r[511] = 0xBB;      // as stored on disk
    r[528] = 'N', r[530] = 'T';
    EXPECT_EQ(ParseNtfsVolumeName(ByteView(r.data(), r.size())), u"");  // length read as 0xBBAA0020
    ASSERT_TRUE(ApplyNtfsFixup(r.data(), r.size()));
    EXPECT_EQ(ParseNtfsVolumeName(ByteView(r.data(), r.size())), u"NT");
}

TEST(DriveSizeTest, FormatDriveSize)
{
    // Sizes go up in steps of 1,024 and decimals are cut, not rounded: 1,048,575 bytes are
    // 1,023.999 KB and stay "1023.99 KB". Whole numbers and single decimals get two blanks before
    // the unit.
    struct Case {
        uint64_t sectors;
        uint32_t ss;
        const char* text;
    } cases[] = {
        {500107862016ull / 512, 512, "465.76 GB"},  // 465.763... GB, cut after two digits
        {1ull << 21, 512, "1  GB"},
        {3ull << 20, 512, "1.5  GB"},
        {0, 512, "0  KB"},
        {1048575, 1, "1023.99 KB"},
        {1048576, 1, "1  MB"},
        {1ull << 28, 4096, "1  TB"},
        {UINT64_MAX, 4096, ""},  // past 2^64 bytes: still a text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char text[32];
        // Filled with a visible letter so that the check of the last byte proves the formatter
        // wrote the zero there, and it was not left from before.
        std::memset(text, 'x', sizeof text);
        FormatDriveSize(c.sectors, text, c.ss);
        EXPECT_EQ(text[31], 0);
        if (*c.text) {
            EXPECT_STREQ(text, c.text);
        } else {
            // Here the product of sectors and sector size overflows 64 bits, so no exact text is
            // asked for, only that one comes out.
            EXPECT_GT(std::strlen(text), 3u);
        }
    }
}

// The unit an image file is walked in, told from its own bytes: a GPT
// header at LBA 1 of either unit, an MBR whose first volume's boot sector
// lies where one unit puts it, a bare volume's own bytes per sector.
TEST_F(PartitionDamageTest, ImageUnitFromItsMapAndVolumes)
{
    struct Case {
        const char* name;
        std::function<void(MemDisk&)> make;  // on 16 MiB in 512-byte units
        uint32_t unit;
    };
    // Builds the map on a disk of its own with the wanted sector size and then hands over only the
    // bytes. The sector size is captured by value because the returned function runs after this
    // call has ended.
    auto gpt = [](uint32_t ss) {
        return [ss](MemDisk& d) {
            MemDisk g(d.bytes.size() / ss, ss);
            WriteGptHeader(g, 4, 128);
            GptEntryAt(g, 2 * uint64_t(ss), kGptTypeBasicData, 256, 1000, "V");
            SealGpt(g);
            d.bytes = g.bytes;
        };
    };
    auto bootAt = [](MemDisk& d, uint64_t byte, const std::vector<uint8_t>& boot) {
        std::copy(boot.begin(), boot.end(), d.bytes.begin() + ptrdiff_t(byte));
    };
    Bpb fat16;
    // One reserved sector, two FATs of 3 and 4 sectors of root directory leave 6,133 clusters of
    // 6,144 sectors, in the FAT16 range.
    fat16.bps = 4096, fat16.spc = 1, fat16.reserved = 1, fat16.rootEntries = 512, fat16.total16 = 6144,
    fat16.fatSize16 = 3, fat16.total32 = 0, fat16.fatSize32 = 0;
    const Case cases[] = {
        {"nothing", [](MemDisk&) {}, 512},
        {"GPT in 512-byte units", gpt(512), 512},
        {"GPT in 4,096-byte units", gpt(4096), 4096},
        {"MBR whose volume lies at 512-byte units",
         [&](MemDisk& d) {
             // The boot sector lies at byte 1,048,576 in this case and in the next. Only the start
             // in the table differs: 2,048 * 512 here and 256 * 4,096 there. Read in the other
             // unit, this start would be at 8 MiB, where the disk is empty.
             d.MbrEntry(0, 0, 0x07, 2048, 8192);
             bootAt(d, 2048 * 512, NtfsBoot());
         },
         512},
        {"MBR whose volume lies at 4,096-byte units",
         [&](MemDisk& d) {
             // In 512-byte units the start would be byte 131,072, where there are only zeros, so
             // the boot sector is found in the larger unit alone.
             d.MbrEntry(0, 0, 0x07, 256, 2048);
             bootAt(d, 256 * 4096, NtfsBoot(4096, 1));
         },
         4096},
        {"MBR whose volume is found in neither unit", [&](MemDisk& d) { d.MbrEntry(0, 0, 0x0C, 256, 2048); }, 512},
        {"bare FAT16 of 4,096-byte sectors", [&](MemDisk& d) { bootAt(d, 0, FatBoot(fat16)); }, 4096},
        {"bare exFAT of 4,096-byte sectors", [&](MemDisk& d) { bootAt(d, 0, ExFatBoot(12)); }, 4096},
        {"bare NTFS of 512-byte sectors", [&](MemDisk& d) { bootAt(d, 0, NtfsBoot()); }, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 32,768 sectors of 512 bytes are 16 MiB, which divides evenly into 4,096-byte sectors as
        // well.
        MemDisk d(32768);
        c.make(d);
        MemorySource src(d.bytes);
        // Where the bytes settle nothing, as on an empty disk or with a volume found in neither
        // unit, the answer is 512.
        EXPECT_EQ(FindImageUnit(src), c.unit);
    }
}
