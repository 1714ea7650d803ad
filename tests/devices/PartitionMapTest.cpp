// The partition-map reader on disk images made by sfdisk, sgdisk, parted,
// mkfs.vfat, mkfs.exfat, mkntfs and hformat.
#include "DeviceTestSupport.h"

#include "devices/DriveList.h"
#include "devices/DriveRecord.h"
#include "devices/GetVolume.h"
#include "platform/ByteView.h"
#include "platform/Source.h"
#include "tests/TestProcess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

// Needs the fixture images on disk before a test body runs, and drops the sources that tests leave
// in the shared SourceCache.
class PartitionMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to open
        // images that were never made.
        if (FixtureDir().isEmpty()) GTEST_FAIL() << "tests/fixtures/devices/make_images.sh failed";
    }
    void TearDown() override { SourceCache::Instance().Clear(); }
};

// One row that a visible volume must match. The tables fill it by position, so a new or moved
// field changes the meaning of every table below.
struct Expected {
    const char* name;
    const char* tag;
    // In the tables 0 goes with HFS+, 1 with HFS, 2 with any FAT width, 3 with ExFAT and 4 with
    // NTFS.
    uint8_t fsByte;
    // Start and count are in the disk's own sectors: 512 bytes for most images, 4,096 for the 4K
    // ones.
    uint64_t start;
    uint64_t count;
    // The map a volume was found through: 0 for a bare volume, 1 for an Apple map, 2 for GPT, 3
    // for MBR.
    uint8_t scheme;
};

// Compares the records that are not hidden with the wanted rows, in list order. An ASSERT here
// returns from this helper alone and the calling test carries on, which is why tests that index
// the records afterwards assert the size again themselves.
void ExpectVolumes(const std::vector<DriveRecord>& got, const std::vector<Expected>& want, const char* image)
{
    SCOPED_TRACE(image);
    std::vector<const DriveRecord*> visible;
    for (const DriveRecord& r : got)
        if (!r.IsHidden) visible.push_back(&r);
    // Must be fatal: the loop below indexes visible by the length of want.
    ASSERT_EQ(visible.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(visible[i]->GetName(), QString::fromUtf8(want[i].name));
        EXPECT_EQ(visible[i]->GetFsTag(), QString::fromUtf8(want[i].tag));
        EXPECT_EQ(visible[i]->FileSystemType, want[i].fsByte);
        EXPECT_EQ(visible[i]->StartSector, want[i].start);
        EXPECT_EQ(visible[i]->SectorCount, want[i].count);
        EXPECT_EQ(visible[i]->PartitionScheme, want[i].scheme);
    }
}

uint64_t Le64At(const QString& path, uint64_t off)
{
    auto b = ReadFileBytes(path, off, 8);
    return ByteView(b.data(), b.size()).le64(0);
}

// Gives 0 when nothing could be read, so a comparison with it can match a field that was never
// filled.
uint8_t ByteAt(const QString& path, uint64_t off)
{
    auto b = ReadFileBytes(path, off, 1);
    return b.empty() ? 0 : b[0];
}

}  // namespace

TEST_F(PartitionMapTest, MbrImagesGiveTheirPartitions)
{
    ExpectVolumes(VolumesOf(Fixture("mbr_fat.img")), {{"Drive 1", "FAT", 2, 2048, 1000000, 3}}, "mbr_fat");
    // Partitions reached through the extended partition are numbered on from the primary one, and
    // their starts count from the start of the disk, not from the EBR that describes them.
    ExpectVolumes(VolumesOf(Fixture("mbr_ext.img")),
                  {{"Drive 1", "FAT", 2, 2048, 90000, 3},
                   {"Drive 2", "FAT", 2, 100063, 40000, 3},
                   {"Drive 3", "FAT", 2, 150063, 40000, 3}},
                  "mbr_ext");
    // The first EBR's link points back at that EBR: the chain ends there.
    ExpectVolumes(VolumesOf(Fixture("mbr_ebr_loop.img")),
                  {{"Drive 1", "FAT", 2, 2048, 90000, 3}, {"Drive 2", "FAT", 2, 100063, 40000, 3}}, "mbr_ebr_loop");
    ExpectVolumes(VolumesOf(Fixture("mbr_ntfs.img")),
                  {{"Drive 1", "NTFS", 4, 2048, 131072, 3}, {"Drive 2", "ExFAT", 3, 133120, 131072, 3}}, "mbr_ntfs");
}

TEST_F(PartitionMapTest, MbrVolumeRecordsCarryTheirDisksFields)
{
    auto v = VolumesOf(Fixture("mbr_fat.img"));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].PartitionType, 0x0C);
    // The field holds 64 although the name is the seven characters "Drive 1", so it does not tell
    // how long the text is.
    EXPECT_EQ(v[0].NameLength, 64u);
    EXPECT_EQ(v[0].VolumeBaseSector, 2048u);
    EXPECT_EQ(v[0].VolumeIndex, 1u);
    // Despite its name this is no flag. It links a volume to its disk: the disk record took id 1,
    // so the first volume gets id 2 below.
    EXPECT_EQ(v[0].IsLogicalVolume, 1u);  // the disk record's id
    EXPECT_EQ(v[0].Id, 2u);
    EXPECT_EQ(v[0].SectorSize, 512u);
    EXPECT_EQ(v[0].GetDevicePath(), Fixture("mbr_fat.img"));
    // 1,000,000 sectors of 512 bytes are 512,000,000 bytes; divided by 1,048,576 that is 488.28.
    EXPECT_STREQ(v[0].SizeText.data(), "488.28 MB");

    // NTFS takes sectors per cluster and the MFT start in sectors from its boot sector.
    QString ntfs = Fixture("mbr_ntfs.img");
    auto n = VolumesOf(ntfs);
    ASSERT_EQ(n.size(), 2u);
    // Byte offset of the first partition: sector 2048 times 512 is 1,048,576.
    uint64_t boot = 2048 * 512;
    uint8_t spc = ByteAt(ntfs, boot + 13);
    EXPECT_EQ(n[0].SectorsPerCluster, spc);
    // The boot sector gives the MFT start as a cluster number at byte 48, so it is multiplied by
    // the sectors per cluster at byte 13: cluster 4 with 8 sectors each would be sector 32. The
    // result counts from the start of the volume; the partition's 2048 is not added.
    EXPECT_EQ(n[0].MftStartSector, Le64At(ntfs, boot + 48) * spc);
    // Without this, an unfilled field would still pass the line above if the boot sector had read
    // as zeros.
    EXPECT_GT(n[0].MftStartSector, 0u);
    EXPECT_EQ(n[0].PartitionType, 7);
    EXPECT_EQ(n[1].PartitionType, 3);  // exFAT found in a type 0x07 entry
}

TEST_F(PartitionMapTest, GptImageGivesDataAndNtfsButNotEfiOrBooter)
{
    auto v = VolumesOf(Fixture("gpt.img"));
    ExpectVolumes(v, {{"DATA", "FAT32", 2, 34816, 131072, 2}, {"Windows", "NTFS", 4, 165888, 131072, 2}}, "gpt");
    // Stops the test before v[0] and v[1] are touched if the list is short.
    ASSERT_EQ(v.size(), 2u);
    // A GPT entry has a type GUID and no MBR type byte, so 0x0B is a value the reader supplies for
    // a FAT32 volume.
    EXPECT_EQ(v[0].PartitionType, 0x0B);
    // GPT NTFS volumes take nothing from the boot sector.
    EXPECT_EQ(v[1].SectorsPerCluster, 0u);
    // Zero means "not filled" here, not an MFT at sector 0. Code that needs the MFT of such a
    // volume has to read the boot sector itself.
    EXPECT_EQ(v[1].MftStartSector, 0u);
    // An entry whose last LBA is below its first is passed over.
    ExpectVolumes(VolumesOf(Fixture("gpt_backwards.img")),
                  {{"DATA", "FAT32", 2, 34816, 131072, 2}, {"Windows", "NTFS", 4, 165888, 131072, 2}}, "gpt_backwards");
}

TEST_F(PartitionMapTest, AppleMapGivesHfsVolumeAndHiddenFreeSpace)
{
    QString mac = Fixture("mac.img");
    auto v = VolumesOf(mac);
    // The HFS volume starts where its partition does, with its master
    // directory block at byte 1,024, even though drAlBlSt puts block 0 later.
    auto mdb = ReadFileBytes(mac, 2048 * 512 + 1024, 162);
    ASSERT_TRUE(ByteView(mdb.data(), mdb.size()).equals(0, "BD"));
    // The image must have a nonzero drAlBlSt (byte 28 of the block). With zero, a reader that
    // wrongly added it to the start would still give 2048 and pass.
    ASSERT_GT(ByteView(mdb.data(), mdb.size()).be16(28), 0);
    ExpectVolumes(v, {{"MyPart", "HFS", 1, 2048u, 28672, 1}}, "mac");
    // One visible volume and two hidden ones. ExpectVolumes skips hidden records, so the free
    // space is checked directly below.
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].VolumeBaseSector, 2048u);
    // The first record in the list has number 4, so this is not the position in the list.
    EXPECT_EQ(v[0].PartitionNumber, 4u);
    EXPECT_EQ(v[0].PartitionType, 0);
    EXPECT_EQ(v[1].GetName(), QStringLiteral("FreeSpace0"));
    EXPECT_EQ(v[2].GetName(), QStringLiteral("FreeSpace1"));
    EXPECT_TRUE(v[1].IsHidden && v[2].IsHidden);
    EXPECT_TRUE(v[1].GetFsTag().isEmpty());

    // Patched entry types: DOS_FAT_32 and Apple_HFS holding an HFS+ header.
    auto p = VolumesOf(Fixture("mac_patched.img"));
    // The rows are not sorted by start: FatPart ends at 64 + 1984 = 2048, where MyPart begins, yet
    // comes after it.
    ExpectVolumes(p,
                  {{"MyPart", "HFS", 1, 2048u, 28672, 1},
                   {"FatPart", "FAT32", 2, 64, 1984, 1},
                   {"PlusPart", "HFS+", 0, 30720, 10240, 1}},
                  "mac_patched");
    // These two records leave the base at 0 although their StartSector is set, unlike the HFS
    // volume above, so VolumeBaseSector cannot stand in for StartSector.
    EXPECT_EQ(p[1].VolumeBaseSector, 0u);
    EXPECT_EQ(p[2].VolumeBaseSector, 0u);
}

TEST_F(PartitionMapTest, AppleMapDiskIsNotReadForGptOrMbr)
{
    // An MBR entry and boot signature in block 0 of the Apple-map disk.
    QTemporaryDir dir;
    QString patched = dir.filePath(QStringLiteral("mac_mbr.img"));
    // Covers the end of block 0 from byte 446: four 16-byte partition entries and the two
    // signature bytes. Only the first entry is filled; its type is at 4, its start at 8 and its
    // length at 12, both little-endian.
    std::vector<uint8_t> entry(66, 0);
    entry[4] = 0x0C;
    entry[8] = 0x00;
    entry[9] = 0x08;  // start 2048
    entry[12] = 0x00;
    entry[13] = 0x10;  // 4096 sectors
    entry[64] = 0x55;
    entry[65] = 0xAA;
    // Patching from byte 446 leaves the Apple signature at the start of block 0 in place, so the
    // disk offers both maps at once.
    ASSERT_TRUE(CopyAndPatch(Fixture("mac.img"), patched, 446, entry));
    auto v = VolumesOf(patched);
    // The same three records as the unpatched image; a fourth would be the planted MBR entry.
    ASSERT_EQ(v.size(), 3u);
    for (const DriveRecord& r : v) EXPECT_EQ(r.PartitionScheme, 1);
}

TEST_F(PartitionMapTest, DisksWithoutPartitionTable)
{
    QString vfat = Fixture("vfat.img"), exfat = Fixture("exfat.img"), ntfs = Fixture("ntfs.img");
    // Reads the 32-bit total sector count of a FAT boot sector. For a bare volume the expected
    // length comes from the volume's own boot sector, since no map states it.
    auto total32 = [](const QString& p) {
        auto b = ReadFileBytes(p, 0, 512);
        return uint64_t(ByteView(b.data(), b.size()).le32(32));
    };
    ExpectVolumes(VolumesOf(vfat), {{"NO NAME", "FAT32", 2, 0, total32(vfat), 0}}, "vfat");
    ExpectVolumes(VolumesOf(exfat), {{"Untitled-ExFAT", "ExFAT", 3, 0, Le64At(exfat, 72), 0}}, "exfat");
    // NTFS leaves the last sector, which holds the backup boot sector, out of its total at byte
    // 40; the added 1 brings it back.
    ExpectVolumes(VolumesOf(ntfs), {{"MyNTFS", "NTFS", 4, 0, Le64At(ntfs, 40) + 1, 0}}, "ntfs");
    auto n = VolumesOf(ntfs);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].MftStartSector, Le64At(ntfs, 48) * ByteAt(ntfs, 13));
}

// One volume of each kind made by its own tool on a disk without any map.
struct BareImage {
    const char* image;
    const char* name;
    const char* tag;
    uint8_t fsByte;
    const char* reader;           // kvscan scan --fs
    const char* shown = nullptr;  // kvscan volumes' tag, where not the record's
};
// Drives three tests, which look images up or run them by these rows. The FAT16 name keeps the
// blanks that pad a label to 11 characters, while the FAT32 name has none.
constexpr BareImage kBareImages[] = {
    {"bare_fat12.img", "", "FAT", 2, "fat", "FAT12"},  // a FAT12 volume keeps no name
    {"bare_fat16.img", "CARD16     ", "FAT16", 2, "fat"},
    {"bare_fat32.img", "CARD32", "FAT32", 2, "fat"},
    {"bare_exfat.img", "Untitled-ExFAT", "ExFAT", 3, "exfat"},
    {"bare_ntfs.img", "BareNT", "NTFS", 4, "ntfs"},
    {"bare_hfs.img", "BareHFS", "HFS", 1, "hfs"},
    {"bare_hfsplus.img", "", "HFS+", 0, "hfs"},
};

// Length of an image in 512-byte sectors. It does not suit the 4K images, whose records count
// larger sectors.
uint64_t SectorsOf(const QString& path) { return SourceCache::Instance().Get(path.toStdString())->Size() / 512; }

TEST_F(PartitionMapTest, BareVolumesOfEveryKindAreOneVolumeOverTheDisk)
{
    for (const BareImage& b : kBareImages) {
        QString path = Fixture(b.image);
        ExpectVolumes(VolumesOf(path), {{b.name, b.tag, b.fsByte, 0, SectorsOf(path), 0}}, b.image);
    }
}

TEST_F(PartitionMapTest, MapsHoldingTheSameVolumesKeepTheirRows)
{
    // An MBR has four primary slots, so six rows also exercise the extended chain. The rows are
    // named by number, and all three FAT widths share the tag "FAT".
    ExpectVolumes(VolumesOf(Fixture("mbr_all.img")),
                  {{"Drive 1", "FAT", 2, 2048, 2880, 3},
                   {"Drive 2", "FAT", 2, 6144, 65536, 3},
                   {"Drive 3", "FAT", 2, 73728, 131072, 3},
                   {"Drive 4", "ExFAT", 3, 208896, 12288, 3},
                   {"Drive 5", "NTFS", 4, 223232, 32768, 3},
                   {"Drive 6", "HFS+", 0, 258048, SectorsOf(Fixture("bare_hfsplus.img")), 3}},
                  "mbr_all");
    // Unlike the MBR rows these have names of their own, which also differ from the volume labels
    // seen on the bare images, such as CARD32 and BareNT.
    ExpectVolumes(VolumesOf(Fixture("gpt_all.img")),
                  {{"Floppy", "FAT", 2, 2048, 2880, 2},
                   {"Fat16", "FAT16", 2, 6144, 131072, 2},
                   {"Fat32", "FAT32", 2, 137216, 131072, 2},
                   {"ExFat", "ExFAT", 3, 268288, 12288, 2},
                   {"Ntfs", "NTFS", 4, 282624, 32768, 2},
                   {"Plus", "HFS+", 0, 315392, SectorsOf(Fixture("bare_hfsplus.img")), 2}},
                  "gpt_all");
}

TEST_F(PartitionMapTest, PartitionsOfALinuxTypeAreListedByTheirBootSector)
{
    // parted's type 0x83 over exFAT, FAT32 and NTFS, and an empty 0x83 partition.
    const QString disk = Fixture("mbr_linux.img");
    // The ExFAT row gets a numbered name while the FAT32 and NTFS rows show their volume labels.
    // The empty partition gives no row, hence three.
    const std::vector<Expected> rows = {{"Drive 1", "ExFAT", 3, 2048, 32768, 3},
                                        {"CARD32", "FAT32", 2, 36864, 131072, 3},
                                        {"BareNT", "NTFS", 4, 169984, 32768, 3}};
    ExpectVolumes(VolumesOf(disk), rows, "mbr_linux");

    // KV_BINARY_DIR has to be set by whoever runs the tests; unset, it reads as empty and the path
    // would start at the root directory.
    const QString kvscan = qEnvironmentVariable("KV_BINARY_DIR") + QStringLiteral("/tools/kvscan/kvscan");
    const ProcessResult volumes = Exec(kvscan, {QStringLiteral("volumes"), disk});
    ASSERT_EQ(volumes.Status, 0) << volumes.Err.constData();
    const QList<QByteArray> lines = volumes.Out.trimmed().split('\n');
    // One header line comes before the volumes, so row i is printed on line i + 1.
    ASSERT_EQ(lines.size(), qsizetype(rows.size() + 1)) << volumes.Out.constData();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QList<QByteArray> row = lines[qsizetype(i + 1)].split('\t');
        // The columns are name, tag, file system byte, start, count, sector size and scheme.
        ASSERT_EQ(row.size(), 7);
        EXPECT_EQ(row[0], QByteArray(rows[i].name));
        EXPECT_EQ(row[1], QByteArray(rows[i].tag));
        EXPECT_EQ(row[3].toULongLong(), rows[i].start);
        // Each volume's reader finds the photos inside it.
        const ProcessResult scan =
            Exec(kvscan, {QStringLiteral("scan"), QStringLiteral("--volume"), QString::number(i + 1), disk});
        EXPECT_EQ(scan.Status, 0) << scan.Err.constData();
        EXPECT_TRUE(scan.Out.contains("\t0\t0\tJPEG, JPG\t")) << scan.Out.constData();
    }
    // An image of 4,096-byte sectors: the unit comes from the boot sector the 0x83 entry leads to.
    const ProcessResult big = Exec(kvscan, {QStringLiteral("volumes"), Fixture("mbr4k_linux.img")});
    ASSERT_EQ(big.Status, 0) << big.Err.constData();
    // Sector 256 of 4,096 bytes is byte 1,048,576, the same place as sector 2048 of 512 bytes.
    EXPECT_TRUE(big.Out.contains("\tNTFS\t4\t256\t16384\t4096\t3\n")) << big.Out.constData();
}

TEST_F(PartitionMapTest, DamagedGptPrimaryFallsBackToTheBackup)
{
    const std::vector<Expected> rows = {{"DATA", "FAT32", 2, 34816, 131072, 2},
                                        {"Windows", "NTFS", 4, 165888, 131072, 2}};
    struct Case {
        const char* image;
        bool read;
    } cases[] = {
        {"gpt.img", true},
        {"gpt_bad_header.img", true},     // header checksum wrong
        {"gpt_bad_signature.img", true},  // "EFI PART" gone: found through the protective MBR
        {"gpt_bad_array.img", true},      // the DATA entry's start changed
        {"gpt_both_bad.img", false},  // the backup header too: not read as GPT, and the protective MBR lists nothing
    };
    // The readable cases share one set of rows. For the image with the changed DATA entry, a start
    // of 34816 shows that the entries came from the backup array.
    for (const Case& c : cases)
        ExpectVolumes(VolumesOf(Fixture(c.image)), c.read ? rows : std::vector<Expected>{}, c.image);
}

TEST_F(PartitionMapTest, KvscanAutoRunsTheReaderOfTheBareVolume)
{
    QString kvscan = qEnvironmentVariable("KV_BINARY_DIR") + QStringLiteral("/tools/kvscan/kvscan");
    for (const BareImage& b : kBareImages) {
        SCOPED_TRACE(b.image);
        QString path = Fixture(b.image);
        ProcessResult volumes = Exec(kvscan, {QStringLiteral("volumes"), path});
        ASSERT_EQ(volumes.Status, 0);
        QList<QByteArray> lines = volumes.Out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2);
        QList<QByteArray> row = lines[1].split('\t');
        // An empty name still counts as a column, because split keeps empty parts; the bare FAT12
        // and HFS+ images rely on that.
        ASSERT_EQ(row.size(), 7);
        EXPECT_EQ(row[1], QByteArray(b.shown ? b.shown : b.tag));
        EXPECT_EQ(row[3], "0");
        EXPECT_EQ(row[4].toULongLong(), SectorsOf(path));

        ProcessResult automatic =
            Exec(kvscan, {QStringLiteral("scan"), QStringLiteral("--fs"), QStringLiteral("auto"), path});
        ProcessResult chosen =
            Exec(kvscan, {QStringLiteral("scan"), QStringLiteral("--fs"), QLatin1String(b.reader), path});
        ProcessResult raw = Exec(kvscan, {QStringLiteral("scan"), QStringLiteral("--fs"), QStringLiteral("raw"), path});
        EXPECT_EQ(automatic.Status, 0) << automatic.Err.constData();
        // Auto must choose the reader named in the table; the comparison with the raw scan below
        // rules out that it merely fell back to carving.
        EXPECT_EQ(automatic.Out, chosen.Out);
        // Each volume holds a photo, which the reader and a raw carve list apart.
        EXPECT_GT(automatic.Out.count('\n'), 1);
        EXPECT_NE(automatic.Out, raw.Out);
    }
}

TEST_F(PartitionMapTest, DamagedBootSectorOfABareVolumeIsReplacedByItsBackup)
{
    // Sector 0 zeroed (a bad sector imaged as zeros) or scrambled; the
    // backup at sector 6 (FAT32), 12 (exFAT) or the last sector (NTFS) stays.
    std::vector<uint8_t> zeros(512, 0), noise(512);
    // A fixed pattern, the same in each run. Its last two bytes come out as 0xC1 and 0xE6, so the
    // sector has no 55 AA signature either.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 37 + 11);
    struct Case {
        const char* image;
        const std::vector<uint8_t>* sector0;
    } cases[] = {{"bare_fat32.img", &zeros}, {"bare_exfat.img", &noise}, {"bare_ntfs.img", &zeros}};
    const QString kvscan = qEnvironmentVariable("KV_BINARY_DIR") + QStringLiteral("/tools/kvscan/kvscan");
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const BareImage* b = nullptr;
        for (const BareImage& x : kBareImages)
            if (std::string(x.image) == c.image) b = &x;
        // The image names in cases must also be in kBareImages, which supplies the expected row
        // and the reader.
        ASSERT_TRUE(b);
        const QString path = dir.filePath(QLatin1String(c.image));
        // Damages a copy, as other tests read the same fixture.
        ASSERT_TRUE(CopyAndPatch(Fixture(c.image), path, 0, *c.sector0));
        ExpectVolumes(VolumesOf(path), {{b->name, b->tag, b->fsByte, 0, SectorsOf(path), 0}}, c.image);
        const ProcessResult automatic =
            Exec(kvscan, {QStringLiteral("scan"), QStringLiteral("--fs"), QStringLiteral("auto"), path});
        const ProcessResult chosen =
            Exec(kvscan, {QStringLiteral("scan"), QStringLiteral("--fs"), QLatin1String(b->reader), path});
        // What the reader lists on the undamaged volume, not a raw carve.
        const ProcessResult intact =
            Exec(kvscan, {QStringLiteral("scan"), QStringLiteral("--fs"), QLatin1String(b->reader), Fixture(c.image)});
        EXPECT_EQ(automatic.Status, 0) << automatic.Err.constData();
        EXPECT_EQ(automatic.Out, chosen.Out);
        // Needed besides the comparison with chosen: both of those scan the damaged copy and could
        // lose the same files.
        EXPECT_EQ(automatic.Out, intact.Out) << automatic.Err.constData();
        // Equal outputs prove little if they are empty, so at least two lines are required.
        EXPECT_GT(automatic.Out.count('\n'), 1);
    }
}

TEST_F(PartitionMapTest, FourKilobyteSectors)
{
    // The MBR counts 4,096-byte sectors; the NTFS volume name is found at
    // its record's byte offset, not at a 512-byte sector number.
    QString mbr = Fixture("mbr4k.img");
    auto v = VolumesOf(mbr, 4096);
    ExpectVolumes(v, {{"Drive 1", "NTFS", 4, 256, 16384, 3}}, "mbr4k");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].SectorSize, 4096u);
    // The volume starts at byte 256 * 4096. The MFT start is in 4,096-byte sectors here, as
    // sectors per cluster counts those too.
    EXPECT_EQ(v[0].MftStartSector, Le64At(mbr, 256 * 4096 + 48) * ByteAt(mbr, 256 * 4096 + 13));
    ExpectVolumes(VolumesOf(Fixture("ntfs4k.img"), 4096), {{"Big4K", "NTFS", 4, 0, 16384, 0}}, "ntfs4k");
}

TEST_F(PartitionMapTest, TwoDisksInARowContinueIdsAndRestartOrdinals)
{
    // The drive list is shared by the whole process. Records left in it would shift the positions
    // checked below.
    FreeDriveList();
    DriveRecord* a = NewDriveRecord();
    DriveRecord* b = NewDriveRecord();
    // Both disks are appended before either is read, so they take places 0 and 1 and the volumes
    // follow: 2 to 4 from mbr_ext.img, 5 and 6 from gpt.img.
    for (auto [r, name] : {std::pair{a, "mbr_ext.img"}, std::pair{b, "gpt.img"}}) {
        r->Kind = kKindDrive;
        r->SetDevicePath(Fixture(name));
        r->SectorSize = 512;
        r->SizeBytes = SourceCache::Instance().Get(Fixture(name).toStdString())->Size();
        AppendDriveRecord(r);
    }
    GetVol vol;
    vol.ReadPartitionMaps(a);
    vol.ReadPartitionMaps(b);
    std::vector<DriveRecord*> all;
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next) all.push_back(r);
    ASSERT_EQ(all.size(), 2u + 3u + 2u);
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(all[i]->IsLogicalVolume, a->Id);
        // Places 2, 3 and 4 give ordinals 1, 2 and 3; for the second disk places 5 and 6 give 1
        // and 2 again.
        EXPECT_EQ(all[i]->VolumeIndex, i - 1);
    }
    for (size_t i = 5; i < 7; ++i) {
        EXPECT_EQ(all[i]->IsLogicalVolume, b->Id);
        EXPECT_EQ(all[i]->VolumeIndex, i - 4);
    }
    // Ids, unlike ordinals, run on without a gap through the disks and the volumes of both.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i]->Id, all[i - 1]->Id + 1);
    FreeDriveList();
}

TEST_F(PartitionMapTest, KvscanPrintsTheVolumesAsTsv)
{
    QString kvscan = qEnvironmentVariable("KV_BINARY_DIR") + QStringLiteral("/tools/kvscan/kvscan");
    for (const char* image : {"gpt.img", "mbr_ext.img", "mac.img", "vfat.img"}) {
        SCOPED_TRACE(image);
        QProcess p;
        p.start(kvscan, {QStringLiteral("volumes"), Fixture(image)});
        // Waits up to ten minutes; Qt's default is 30 seconds. It also returns false if kvscan
        // could not be started.
        ASSERT_TRUE(p.waitForFinished(600000));
        EXPECT_EQ(p.exitCode(), 0);
        // For gpt.img this is expected/gpt.tsv. A change to the output format of kvscan needs
        // these files updated as well.
        QString expectedPath = qEnvironmentVariable("KV_SOURCE_DIR") +
                               QStringLiteral("/tests/fixtures/devices/expected/") +
                               QString::fromLatin1(image).replace(QLatin1String(".img"), QLatin1String(".tsv"));
        // Reads at most 1 MiB; a longer expected file would be cut off and fail to match.
        auto want = ReadFileBytes(expectedPath, 0, 1 << 20);
        ASSERT_FALSE(want.empty()) << expectedPath.toStdString();
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
                  QString::fromUtf8(reinterpret_cast<const char*>(want.data()), static_cast<qsizetype>(want.size())));
    }
}

// A FAT volume whose entry type names no width keeps the tag "FAT" in its
// record, and is shown with the width its boot sector tells.
TEST_F(PartitionMapTest, FatVolumesAreShownWithTheirWidth)
{
    for (const char* image : {"mbr_all.img", "gpt_all.img"}) {
        SCOPED_TRACE(image);
        QStringList shown;
        for (const DriveRecord& r : VolumesOf(Fixture(image)))
            if (!r.IsHidden && r.FileSystemType == kFsFat) shown << r.FileSystemText();
        // The order is that of the partitions. In mbr_all.img all three records are tagged "FAT",
        // so the widths cannot come from the tag.
        EXPECT_EQ(shown, (QStringList{"FAT12", "FAT16", "FAT32"}));
    }
}
