// The partition-map readers on small hand-made disks that show one damaged
// or unusual structure each, and the pure boot-sector and size helpers.
#include "DeviceTestSupport.h"

#include "devices/ApplePartitionMap.h"
#include "devices/BootSector.h"
#include "devices/GuidPartitionTable.h"
#include "devices/MbrPartitions.h"
#include "devices/MediaEnumeration.h"
#include "platform/Source.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

class CountingSource final : public Source {
public:
    explicit CountingSource(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        ++reads;
        return inner_.ReadAt(off, buf, len);
    }
    uint64_t Size() const override { return inner_.Size(); }
    std::atomic<uint64_t> reads{0};

private:
    MemorySource inner_;
};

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
    void Be32(uint64_t sector, uint64_t off, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) At(sector, off)[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    void Text(uint64_t sector, uint64_t off, const char* t) { std::memcpy(At(sector, off), t, std::strlen(t)); }
    void Signature(uint64_t sector) { At(sector, 510)[0] = 0x55, At(sector, 511)[0] = 0xAA; }
    void MbrEntry(uint64_t sector, int index, uint8_t type, uint32_t start, uint32_t count)
    {
        uint64_t e = 446 + 16 * index;
        At(sector, e + 4)[0] = type;
        Le32(sector, e + 8, start);
        Le32(sector, e + 12, count);
        Signature(sector);
    }
    void ApmEntry(uint64_t sector, uint32_t mapBlocks, uint32_t start, uint32_t count, const char* name, const char* type)
    {
        Text(sector, 0, "PM");
        Be32(sector, 4, mapBlocks);
        Be32(sector, 8, start);
        Be32(sector, 12, count);
        std::memcpy(At(sector, 16), name, std::min<size_t>(32, std::strlen(name)));
        Text(sector, 48, type);
    }
};

class PartitionDamageTest : public ::testing::Test {
protected:
    void SetUp() override { g_sectorSize = 512; }
    void TearDown() override
    {
        SourceCache::Instance().Clear();
        g_sectorSize = 512;
    }
    std::vector<DriveRecord> Read(MemDisk& d, uint64_t diskBytes = 0, std::shared_ptr<Source> src = nullptr)
    {
        if (!src) src = std::make_shared<MemorySource>(d.bytes);
        QString path = RegisterDisk(QStringLiteral("disk%1").arg(++n_), src);
        return VolumesOf(path, d.ss, diskBytes ? diskBytes : d.bytes.size());
    }
    int n_ = 0;
};

} // namespace

// Apple partition map

TEST_F(PartitionDamageTest, AppleMapCountOfAllOnesStopsAtTheDisksEnd)
{
    MemDisk d(64);
    d.ApmEntry(1, 0xFFFFFFFF, 1, 2, "Apple", "Apple_partition_map");
    d.ApmEntry(2, 0xFFFFFFFF, 10, 20, "Data", "Apple_HFS");
    auto src = std::make_shared<CountingSource>(d.bytes);
    auto v = Read(d, 0, src);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].StartSector, 10u);
    EXPECT_EQ(v[0].GetFsTag(), QStringLiteral("HFS+"));  // no header, but a start that is not 0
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
        uint64_t Size() const override { return 0; }
        MemorySource inner;
        uint64_t reads = 0;
    };
    auto src2 = std::make_shared<NoSize>(d.bytes);
    auto w = VolumesOf(RegisterDisk(QStringLiteral("unknown-size"), src2), 512, 0);
    EXPECT_EQ(w.size(), 1u);
    EXPECT_LE(src2->reads, kMaxApmBlocks + 8);
}

TEST_F(PartitionDamageTest, AppleMapInSecondSectorDoublesStartsAndLengths)
{
    MemDisk d(128);
    d.ApmEntry(2, 2, 1, 2, "Apple", "Apple_partition_map");
    d.ApmEntry(4, 2, 8, 16, "Fat", "DOS_FAT_32");
    auto v = Read(d);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].StartSector, 16u);
    EXPECT_EQ(v[0].SectorCount, 32u);
    EXPECT_EQ(v[0].PartitionNumber, 2u);
}

TEST_F(PartitionDamageTest, AppleMapVolumesAreClampedToTheDisk)
{
    MemDisk d(100);
    d.ApmEntry(1, 4, 1, 3, "Apple", "Apple_partition_map");
    d.ApmEntry(2, 4, 50, 1000, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "DOS_FAT_32");  // 32 bytes, no zero
    d.ApmEntry(3, 4, 200, 10, "Past", "DOS_FAT_32");
    d.ApmEntry(4, 4, 60, 10, "Boot", "Apple_Boot");
    auto v = Read(d);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].SectorCount, 50u);
    EXPECT_EQ(v[0].GetName(), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"));
}

TEST_F(PartitionDamageTest, AppleHfsWrapperMovesToTheEmbeddedVolume)
{
    MemDisk d(400);
    d.ApmEntry(1, 2, 1, 2, "Apple", "Apple_partition_map");
    d.ApmEntry(2, 2, 100, 200, "Wrapper", "Apple_HFS");
    // Master directory block at byte 1,024 of the partition (sector 102).
    uint8_t* mdb = d.At(102);
    mdb[0] = 'B', mdb[1] = 'D';
    mdb[20] = 0, mdb[21] = 0, mdb[22] = 0x04, mdb[23] = 0;    // 1,024-byte allocation blocks
    mdb[28] = 0, mdb[29] = 6;                                 // first allocation block at sector 6
    mdb[36] = 5, std::memcpy(mdb + 37, "Outer", 5);
    mdb[124] = 0x48, mdb[125] = 0x2B;                         // embedded HFS+
    mdb[126] = 0, mdb[127] = 10;                              // at allocation block 10
    // Embedded volume at 100 + 6 + 10 * 1024 / 512 = 126; its header at 128.
    uint8_t* vh = d.At(128);
    vh[0] = 'H', vh[1] = '+';
    vh[40] = 0, vh[41] = 0, vh[42] = 0x10, vh[43] = 0;        // 4,096-byte blocks
    vh[44] = 0, vh[45] = 0, vh[46] = 0, vh[47] = 20;          // 20 blocks
    auto v = Read(d);
    ASSERT_EQ(v.size(), 1u);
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
        d.MbrEntry(0, 1, 0x05, 0, 64);
        auto v = Read(d);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].GetName(), QStringLiteral("Drive 1"));
    }
    {
        // EBR 100 links to 150, which links back to 100.
        MemDisk d(300);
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
    const uint32_t links = kMaxEbrChain + 500;
    MemDisk d(16 + 2ull * links + 4);
    d.MbrEntry(0, 0, 0x05, 16, 2 * links + 2);
    for (uint32_t i = 0; i < links; ++i) {
        uint64_t ebr = 16 + 2ull * i;
        d.MbrEntry(ebr, 0, 0x0C, 1, 1);
        d.MbrEntry(ebr, 1, 0x05, 2 * (i + 1), 2);
    }
    auto v = Read(d);
    EXPECT_EQ(v.size(), kMaxEbrChain);
}

TEST_F(PartitionDamageTest, MbrEntriesNumberedOnlyWhenRecognised)
{
    MemDisk d(200);
    d.MbrEntry(0, 0, 0x83, 10, 10);   // Linux: passed over
    d.MbrEntry(0, 1, 0x0B, 20, 10);
    d.MbrEntry(0, 2, 0x00, 30, 10);   // empty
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
    MemDisk d(100);
    d.MbrEntry(0, 0, 0x0C, 50, 0xFFFFFFFF);
    d.MbrEntry(0, 1, 0x0C, 100, 10);   // starts at the disk's end
    auto v = Read(d);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].StartSector, 50u);
    EXPECT_EQ(v[0].SectorCount, 50u);
    EXPECT_STREQ(v[0].SizeText.data(), "25  KB");
}

TEST_F(PartitionDamageTest, WithoutBootSignatureOrKnownEntriesNoMbrVolume)
{
    MemDisk d(64);
    d.MbrEntry(0, 0, 0xEE, 1, 63);
    EXPECT_TRUE(Read(d).empty());      // only a type outside the table: unpartitioned tests find nothing
    d.At(0, 510)[0] = 0;
    d.MbrEntry(0, 1, 0x0C, 8, 8);
    d.At(0, 510)[0] = 0;               // no 0x55 0xAA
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

void GptHeader(MemDisk& d, uint32_t count, uint32_t entrySize, uint64_t entriesLba = 2)
{
    d.MbrEntry(0, 0, 0xEE, 1, 0xFFFFFFFF);
    d.Text(1, 0, "EFI PART");
    d.Le64(1, 72, entriesLba);
    d.Le32(1, 80, count);
    d.Le32(1, 84, entrySize);
}

void GptEntryAt(MemDisk& d, uint64_t byteOff, const std::array<uint8_t, 16>& type, uint64_t first, uint64_t last,
                const char* name, uint16_t uniqueLow = 1)
{
    uint8_t* e = d.bytes.data() + byteOff;
    std::memcpy(e, type.data(), 16);
    e[16] = static_cast<uint8_t>(uniqueLow), e[17] = static_cast<uint8_t>(uniqueLow >> 8);
    for (int i = 0; i < 8; ++i) e[32 + i] = static_cast<uint8_t>(first >> (8 * i)), e[40 + i] = static_cast<uint8_t>(last >> (8 * i));
    for (size_t i = 0; name[i] && i < 36; ++i) e[56 + 2 * i] = static_cast<uint8_t>(name[i]);
}

constexpr std::array<uint8_t, 16> kZero{};
constexpr std::array<uint8_t, 16> kLinux = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                            0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
constexpr std::array<uint8_t, 16> kMsReserved = {0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D,
                                                 0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};

} // namespace

TEST_F(PartitionDamageTest, GptWalkAfterEfiPartition)
{
    MemDisk d(1200);
    GptHeader(d, 128, 128);
    uint64_t a = 2 * 512;
    GptEntryAt(d, a + 0 * 128, kGptTypeEfiSystem, 40, 59, "EFI");
    GptEntryAt(d, a + 1 * 128, kZero, 0, 0, "", 7);                               // no type, has GUID: passed over
    GptEntryAt(d, a + 2 * 128, kGptTypeBasicData, 100, 199, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    GptEntryAt(d, a + 3 * 128, kGptTypeHfsPlus, 200, 299, "Mac");
    GptEntryAt(d, a + 4 * 128, kGptTypeBasicData, 500, 400, "Backwards");
    GptEntryAt(d, a + 5 * 128, kGptTypeBasicData, 300, 399, "Booter Stuff");
    GptEntryAt(d, a + 6 * 128, kLinux, 400, 499, "Linux");
    GptEntryAt(d, a + 7 * 128, kLinux, 600, 699, "PlusInLinux");
    std::array<uint8_t, 16> ends = kGptTypeBasicData;
    ends[0] = ends[1] = 0;                                                       // type begins 00 00: the end
    GptEntryAt(d, a + 8 * 128, ends, 700, 799, "End");
    GptEntryAt(d, a + 9 * 128, kGptTypeBasicData, 800, 899, "Unseen");
    // FAT16 named in lower case through the boot sector's jump; HFSX header.
    d.At(100, 0)[0] = 0xEB, d.At(100, 1)[0] = 0x3C;
    d.Text(100, 54, "fat16   ");
    d.Text(202, 0, "HX");
    d.Text(602, 0, "H+");
    auto v = Read(d);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].GetName(), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"));
    EXPECT_EQ(v[0].GetFsTag(), QStringLiteral("FAT16"));
    EXPECT_EQ(v[0].PartitionType, 4);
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
        GptHeader(d, 128, 128);
        GptEntryAt(d, 1024, kGptTypeBasicData, 100, 199, "First");
        GptEntryAt(d, 1024 + 128, kZero, 0, 0, "", 7);   // ends walk B
        GptEntryAt(d, 1024 + 256, kGptTypeBasicData, 300, 399, "Unseen");
        auto v = Read(d);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].GetFsTag(), QStringLiteral("FAT"));
    }
    {
        // First entry of another type: the disk is read through its protective MBR.
        MemDisk d(1200);
        GptHeader(d, 128, 128);
        GptEntryAt(d, 1024, kMsReserved, 34, 99, "MSR");
        GptEntryAt(d, 1024 + 128, kGptTypeBasicData, 100, 199, "Data");
        EXPECT_TRUE(Read(d).empty());
    }
}

TEST_F(PartitionDamageTest, GptHeaderFieldsAreRangeChecked)
{
    // Absurd count and entry size: 128-byte entries at sector 2, as many as fit.
    MemDisk d(40);
    GptHeader(d, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFull);
    GptEntryAt(d, 1024, kGptTypeBasicData, 20, 29, "A");
    for (uint64_t off = 1024 + 128; off + 128 <= d.bytes.size(); off += 128)
        GptEntryAt(d, off, kGptTypeBasicData, 30, 39, "B");
    auto v = Read(d);
    EXPECT_EQ(v.size(), (d.bytes.size() - 1024) / 128);

    // A sane larger entry size is honoured, and the header's count ends the walk.
    MemDisk e(1200);
    GptHeader(e, 2, 256);
    for (int k = 0; k < 4; ++k) GptEntryAt(e, 1024 + 256 * k, kGptTypeBasicData, 100 + 10 * k, 109 + 10 * k, "P");
    auto w = Read(e);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[1].StartSector, 110u);
}

TEST_F(PartitionDamageTest, GptPartitionsWhoseSectorsCannotBeReadAreNotNamed)
{
    MemDisk d(1200);
    GptHeader(d, 128, 128);
    GptEntryAt(d, 1024, kGptTypeBasicData, 100, 199, "Data");
    GptEntryAt(d, 1024 + 128, kGptTypeHfsPlus, 200, 299, "Mac");
    auto inner = std::make_shared<MemorySource>(d.bytes);
    auto v = Read(d, 0, std::make_shared<FaultySource>(inner, std::set<uint64_t>{100, 202}));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(v[0].GetFsTag().isEmpty());
    EXPECT_TRUE(v[1].GetFsTag().isEmpty());
}

// Pure helpers

TEST(BootSectorTest, UnpartitionedBootSectorTests)
{
    auto boot = [](uint8_t spc, uint8_t media, const char* at82, const char* at54) {
        std::vector<uint8_t> b(512, 0);
        b[13] = spc;
        b[21] = media;
        if (at82) std::memcpy(b.data() + 82, at82, std::strlen(at82));
        if (at54) std::memcpy(b.data() + 54, at54, std::strlen(at54));
        b[19] = 0, b[20] = 0;
        b[32] = 0x00, b[33] = 0x80;  // 32-bit total 32,768
        return b;
    };
    struct Case {
        std::vector<uint8_t> sector;
        uint32_t ss;
        bool found;
        uint8_t type;
    } cases[] = {
        {boot(8, 0xF8, "FAT32", nullptr), 512, true, 0x0B},
        {boot(8, 0xF0, "FAT32", nullptr), 512, true, 0x0B},
        {boot(8, 0xF9, "FAT32", nullptr), 512, false, 0},
        {boot(2, 0xF8, "FAT32", nullptr), 512, false, 0},
        {boot(1, 0xF8, "FAT32", nullptr), 4096, true, 0x0B},   // a 4 KiB cluster on 4 KiB sectors
        {boot(128, 0xF8, "FAT32", nullptr), 4096, false, 0},   // 512 KiB clusters
        {boot(16, 0xF8, nullptr, "FAT16"), 512, true, 4},
        {boot(16, 0xF8, nullptr, "FAT12"), 512, true, 0x0B},   // another FAT: 0x0B, no name
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto v = ParseUnpartitionedBootSector(ByteView(cases[i].sector.data(), 512), cases[i].ss);
        EXPECT_EQ(v.Found, cases[i].found);
        if (v.Found) {
            EXPECT_EQ(v.PartitionType, cases[i].type);
        }
    }
    // FAT16 keeps the blanks of its label and takes the 32-bit total when the 16-bit one is 0.
    auto f16 = boot(16, 0xF8, nullptr, "FAT16");
    std::memcpy(f16.data() + 43, "CARD       ", 11);
    auto v = ParseUnpartitionedBootSector(ByteView(f16.data(), 512), 512);
    EXPECT_EQ(v.Label, "CARD       ");
    EXPECT_EQ(v.EndSector, 32768u);
    auto f12 = boot(16, 0xF8, nullptr, "FAT12");
    EXPECT_TRUE(ParseUnpartitionedBootSector(ByteView(f12.data(), 512), 512).Label.empty());
}

TEST(BootSectorTest, NtfsFieldsDoNotWrap)
{
    std::vector<uint8_t> b(512, 0);
    std::memcpy(b.data() + 3, "NTFS    ", 8);
    b[13] = 0xF4;  // 2^12 sectors per cluster
    EXPECT_EQ(NtfsSectorsPerCluster(ByteView(b.data(), 512)), 4096u);
    b[13] = 0x81;  // 2^127: nonsense
    EXPECT_EQ(NtfsSectorsPerCluster(ByteView(b.data(), 512)), 0u);
    b[13] = 8;
    for (int i = 0; i < 8; ++i) b[48 + i] = 0xFF;
    EXPECT_EQ(NtfsMftStartSector(ByteView(b.data(), 512)), 0u);
    b[48] = 4, std::memset(b.data() + 49, 0, 7);
    EXPECT_EQ(NtfsMftStartSector(ByteView(b.data(), 512)), 32u);
}

TEST(BootSectorTest, FatTypeThroughTheJump)
{
    std::vector<uint8_t> b(512, 0);
    b[1] = 0x58;
    std::memcpy(b.data() + 82, "FAT32   ", 8);
    EXPECT_EQ(FatTypeFromJump(ByteView(b.data(), 512)), 0x0B);
    b[1] = 0x3C;
    std::memcpy(b.data() + 54, "fat16   ", 8);
    EXPECT_EQ(FatTypeFromJump(ByteView(b.data(), 512)), 0x04);
    b[1] = 5;
    EXPECT_EQ(FatTypeFromJump(ByteView(b.data(), 512)), 0);
    b[1] = 0xFF;  // past a short view: reads as zeros
    EXPECT_EQ(FatTypeFromJump(ByteView(b.data(), 64)), 0);
}

TEST(BootSectorTest, NtfsVolumeNameAttributeWalk)
{
    // Record: attributes from offset 56; STANDARD_INFORMATION, then VOLUME_NAME.
    auto record = [](uint32_t nameLen, uint32_t endType) {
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
    struct Case {
        uint32_t len, type;
        const char16_t* want;
    } cases[] = {
        {40, 0x60, u"Photos"},
        {24, 0x60, u""},          // empty name
        {23, 0x60, u""},          // shorter than its header
        {2000, 0x60, u""},        // longer than the bytes left
        {40, 0xFFFFFFFF, u""},    // end marker before any name
        {0, 0x80, u""},           // a zero length ends the walk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        auto r = record(c.len, c.type);
        EXPECT_EQ(ParseNtfsVolumeName(ByteView(r.data(), r.size())), std::u16string(c.want));
    }
    // The update sequence puts back the bytes at 510 before the walk.
    std::vector<uint8_t> r(1024, 0);
    std::memcpy(r.data(), "FILE", 4);
    r[4] = 48, r[6] = 3;           // array at 48, three entries
    r[48] = 0xAA, r[49] = 0xBB;    // sequence number
    r[50] = 0, r[51] = 0;          // original bytes 510..511: the top of the length
    r[20] = 56;
    auto put32 = [&](size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) r[off + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(56, 0x10), put32(60, 448);        // next attribute at 504
    put32(504, 0x60), put32(508, 32);       // name of 8 bytes at 528; the length's top half lies at 510
    r[510] = 0xAA, r[511] = 0xBB;           // as stored on disk
    r[528] = 'N', r[530] = 'T';
    EXPECT_EQ(ParseNtfsVolumeName(ByteView(r.data(), r.size())), u"");  // length read as 0xBBAA0020
    ASSERT_TRUE(ApplyNtfsFixup(r.data(), r.size()));
    EXPECT_EQ(ParseNtfsVolumeName(ByteView(r.data(), r.size())), u"NT");
}

TEST(DriveSizeTest, FormatDriveSize)
{
    struct Case {
        uint64_t sectors;
        uint32_t ss;
        const char* text;
    } cases[] = {
        {500107862016ull / 512, 512, "465.76 GB"},   // 465.763... GB, cut after two digits
        {1ull << 21, 512, "1  GB"},
        {3ull << 20, 512, "1.5  GB"},
        {0, 512, "0  KB"},
        {1048575, 1, "1023.99 KB"},
        {1048576, 1, "1  MB"},
        {1ull << 28, 4096, "1  TB"},
        {UINT64_MAX, 4096, ""},   // past 2^64 bytes: still a text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char text[32];
        std::memset(text, 'x', sizeof text);
        FormatDriveSize(c.sectors, text, c.ss);
        EXPECT_EQ(text[31], 0);
        if (*c.text) {
            EXPECT_STREQ(text, c.text);
        } else {
            EXPECT_GT(std::strlen(text), 3u);
        }
    }
}
