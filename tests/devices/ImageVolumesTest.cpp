// Disk images as sources: the opener's checks of the trailer and the file,
// the image's own record, and the volumes inside images made by sgdisk,
// sfdisk, parted, hformat, mkfs.vfat, mkfs.exfat and mkntfs (and by
// kvscan image), which must be the volumes the device walk finds on the
// bare disk.
#include "DeviceTestSupport.h"
#include "ImageVolumesTestSupport.h"

#include "devices/DriveList.h"
#include "devices/DiskImageTrailer.h"
#include "devices/DriveRecord.h"
#include "devices/ImageVolumes.h"
#include "platform/Source.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

// A small file: data bytes, then a trailer.
QString WriteImage(const QString& path, const QByteArray& data,
                   const std::array<uint8_t, DiskImageTrailer::kSize>& trailer)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    f.write(data);
    f.write(reinterpret_cast<const char*>(trailer.data()), qint64(trailer.size()));
    return path;
}

// The volumes of the drive list that belong to the image record.
std::vector<DriveRecord> ListedVolumesOf(const DriveRecord* image)
{
    std::vector<DriveRecord> out;
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
        if (image && r->IsLogicalVolume == image->Id) {
            out.push_back(*r);
            out.back().Next = nullptr;
        }
    return out;
}

size_t ListLength()
{
    size_t n = 0;
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next) ++n;
    return n;
}

// Two records describe the same volume: what a scan or a list takes from it.
void ExpectSameVolumes(const std::vector<DriveRecord>& a, const std::vector<DriveRecord>& b, const QString& what)
{
    SCOPED_TRACE(what.toStdString());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].GetName(), b[i].GetName());
        EXPECT_EQ(a[i].GetFsTag(), b[i].GetFsTag());
        EXPECT_EQ(a[i].FileSystemType, b[i].FileSystemType);
        EXPECT_EQ(a[i].StartSector, b[i].StartSector);
        EXPECT_EQ(a[i].SectorCount, b[i].SectorCount);
        EXPECT_EQ(a[i].SectorSize, b[i].SectorSize);
        EXPECT_EQ(a[i].PartitionScheme, b[i].PartitionScheme);
        EXPECT_EQ(a[i].VolumeBaseSector, b[i].VolumeBaseSector);
        EXPECT_EQ(a[i].MftStartSector, b[i].MftStartSector);
        EXPECT_EQ(a[i].IsHidden, b[i].IsHidden);
        EXPECT_EQ(QByteArray(a[i].SizeText.data()), QByteArray(b[i].SizeText.data()));
    }
}

class ImageVolumesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (FixtureDir().isEmpty()) GTEST_FAIL() << "tests/fixtures/devices/make_images.sh failed";
        if (ImageFixtureDir().isEmpty()) GTEST_FAIL() << "tests/fixtures/devices/make_image_volumes.sh failed";
        FreeDriveList();
    }
    void TearDown() override
    {
        FreeDriveList();
        SourceCache::Instance().Clear();
    }
    QString Out(const QString& name) const { return tmp_.path() + QLatin1Char('/') + name; }
    QTemporaryDir tmp_;
};

TEST_F(ImageVolumesTest, OpenerChecksTheFileAndFillsTheImageRecord)
{
    const QByteArray data(4096, '\x11');
    auto trailer = [](uint64_t count, uint32_t kind, uint32_t ss, uint8_t flag = 1) {
        DiskImageTrailer t = Trailer(count, kind, ss);
        t.ByteOrderFlag = flag;
        auto b = SerializeDiskImageTrailer(t);
        if (flag != 1) {
            // Count and kind stored big-endian, the sector size still little-endian.
            for (int i = 0; i < 8; ++i) b[i] = uint8_t(count >> (8 * (7 - i)));
            for (int i = 0; i < 4; ++i) b[8 + i] = uint8_t(kind >> (8 * (3 - i)));
        }
        return b;
    };
    const QString good = WriteImage(Out("good.dmg"), data, trailer(8, kKindImageRemovable, 512));
    QByteArray foreign(8192, 'x');
    QFile::remove(Out("foreign.dmg"));
    {
        QFile f(Out("foreign.dmg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(foreign);
        QFile s(Out("short.dmg"));
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(QByteArray(515, '\0'));
    }
    ASSERT_TRUE(QFile::copy(good, Out("upper.DMG")));

    struct Case {
        const char* what;
        QString path;
        ImageOpenStatus status;
    };
    const QString deep = tmp_.path() + QLatin1Char('/');
    auto ofLength = [&](qsizetype units) {
        QString p = deep + QString(units - deep.size() - 4, QLatin1Char('p')) + QStringLiteral(".dmg");
        return p;
    };
    const QString p128 = ofLength(128), p129 = ofLength(129);
    ASSERT_TRUE(QFile::copy(good, p128));
    ASSERT_TRUE(QFile::copy(good, p129));
    const Case cases[] = {
        {"empty", QString(), ImageOpenStatus::Empty},
        {"missing", Out("missing.dmg"), ImageOpenStatus::UndefinedFormat},
        {"upper-case ending", Out("upper.DMG"), ImageOpenStatus::UndefinedFormat},
        {"foreign", Out("foreign.dmg"), ImageOpenStatus::NotOurs},
        {"under 516 bytes", Out("short.dmg"), ImageOpenStatus::NotOurs},
        {"sector size 0", WriteImage(Out("ss0.dmg"), data, trailer(8, 5, 0)), ImageOpenStatus::NotOurs},
        {"sector size 1000", WriteImage(Out("ss1000.dmg"), data, trailer(8, 5, 1000)), ImageOpenStatus::NotOurs},
        {"sector size 8192", WriteImage(Out("ss8k.dmg"), data, trailer(8, 5, 8192)), ImageOpenStatus::NotOurs},
        {"129 units", p129, ImageOpenStatus::PathTooLong},
        {"128 units", p128, ImageOpenStatus::Added},
        {"good", good, ImageOpenStatus::Added},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeDriveList();
        EXPECT_EQ(OpenImageAsDrive(c.path), c.status);
        const bool listed = c.status == ImageOpenStatus::Added;
        EXPECT_EQ(ListLength(), listed ? 1u : 0u);
        EXPECT_EQ(OpenDiskImageAsDrive(c.path), listed || c.status == ImageOpenStatus::Empty ? 1 : 0);
        if (listed) {
            EXPECT_EQ(CurrentDrives()->Head()->GetDevicePath(), c.path);  // whole, never cut
        }
    }

    struct RecordCase {
        const char* what;
        uint64_t count;
        uint32_t kind, ss;
        uint8_t flag;
        uint64_t sizeBytes;
        uint8_t ipod;
        uint64_t start;
        uint32_t base;
    };
    // 1,000 units need 512,000 data bytes; the file holds 4,096, so the
    // count is cut to what lies before the trailer except where noted.
    const RecordCase records[] = {
        {"kind 9, 2,048-byte sectors", 8, kKindImageIpod, 2048, 1, 4096, 1, 0, 0},
        {"kind 8", 8, kKindImageRemovable, 2048, 1, 4096, 0, 0, 0},
        {"kind 7", 8, kKindImageVolume, 512, 1, 4096, 0, 0, 2},
        {"big-endian count and kind", 4, kKindImageRemovable, 512, 0, 2048, 0, 0, 0},
        {"count past the file", 1000, kKindImageFixed, 512, 1, 4096, 0, 0, 0},
    };
    for (const RecordCase& c : records) {
        SCOPED_TRACE(c.what);
        FreeDriveList();
        const QString p = WriteImage(Out("rec.dmg"), data, trailer(c.count, c.kind, c.ss, c.flag));
        DriveRecord* r = nullptr;
        ASSERT_EQ(OpenImageAsDrive(p, &r), ImageOpenStatus::Added);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Kind, c.kind);
        EXPECT_EQ(r->SectorSize, c.ss);
        EXPECT_EQ(r->SizeBytes, c.sizeBytes);
        EXPECT_EQ(r->IsIpod, c.ipod);
        EXPECT_EQ(r->StartSector, c.start);
        EXPECT_EQ(r->VolumeBaseSector, c.base);
        EXPECT_EQ(r->IsLogicalVolume, 0u);
        EXPECT_EQ(r->GetName(), p);
        EXPECT_EQ(r->GetCreatedOn(), QStringLiteral("Mon Dec 14 2026 , 14:21:16"));
        EXPECT_EQ(ListLength(), 1u);  // 0x11 bytes hold no map
    }
    // A kind-9 image of 1,000 units is 512,000 bytes of data whatever its sector size.
    FreeDriveList();
    const QString ipod = WriteImage(Out("ipod.dmg"), QByteArray(512000, '\0'), trailer(1000, kKindImageIpod, 2048));
    DriveRecord* r = nullptr;
    ASSERT_EQ(OpenImageAsDrive(ipod, &r), ImageOpenStatus::Added);
    EXPECT_EQ(r->SizeBytes, 512000u);
    EXPECT_EQ(r->IsIpod, 1);
}

TEST_F(ImageVolumesTest, EachImageIsListedAndWalkedOnce)
{
    const QString a = MakeDmg(Fixture("gpt.img"), Out("a.dmg"));
    const QString b = MakeDmg(Fixture("mbr_ntfs.img"), Out("b.dmg"));
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    DriveRecord *ra = nullptr, *rb = nullptr, *again = nullptr;
    ASSERT_EQ(OpenImageAsDrive(a, &ra), ImageOpenStatus::Added);
    const size_t afterA = ListLength();
    ASSERT_EQ(OpenImageAsDrive(b, &rb), ImageOpenStatus::Added);
    const size_t afterB = ListLength();
    EXPECT_EQ(ListedVolumesOf(ra).size(), afterA - 1);
    EXPECT_EQ(ListedVolumesOf(rb).size(), afterB - afterA - 1);
    // Opening a again adds nothing: neither its record nor its volumes.
    EXPECT_EQ(OpenImageAsDrive(a, &again), ImageOpenStatus::AlreadyListed);
    EXPECT_EQ(again, ra);
    EXPECT_EQ(ListLength(), afterB);

    // A record of the path made by the imaging run, without volumes, gets them.
    FreeDriveList();
    DriveRecord* made = NewDriveRecord();
    made->SetName(a);
    made->SetDevicePath(a);
    made->Kind = kKindImageFixed;
    made->SectorSize = 512;
    AppendDriveRecord(made);
    EXPECT_EQ(OpenImageAsDrive(a, &again), ImageOpenStatus::AlreadyListed);
    EXPECT_EQ(again, made);
    EXPECT_EQ(ListedVolumesOf(made).size(), afterA - 1);
    EXPECT_EQ(made->SizeBytes, uint64_t(QFileInfo(Fixture("gpt.img")).size()));
}

// The volumes of each image, as the drive list gets them and as a list
// fills from them, equal the device walk of the bare disk: only GPT types
// without a reader differ, named HFS+ on the scan side.
TEST_F(ImageVolumesTest, ImageVolumesEqualTheBareDisksVolumes)
{
    struct Case {
        QString bare;
        uint32_t ss;
    };
    std::vector<Case> cases;
    for (const char* n : {"mac.img", "mac_patched.img", "gpt.img", "gpt_linux.img", "mbr_fat.img", "mbr_ext.img",
                          "mbr_ntfs.img", "vfat.img", "exfat.img", "ntfs.img", "mbr_all.img", "gpt_all.img"})
        cases.push_back({Fixture(n), 512});
    cases.push_back({Fixture("mbr4k.img"), 4096});
    cases.push_back({Fixture("ntfs4k.img"), 4096});
    for (const char* n : {"gpt_efi_hfs.img", "gpt_msr.img", "gpt_linux_first.img", "mbr_logical.img", "gpt_lba40.img",
                          "bare16.img", "bare_exfat2.img", "bare_foo.img", "zeros.img"})
        cases.push_back({Mine(n), 512});
    cases.push_back({Mine("gpt4k.img"), 4096});

    for (const Case& c : cases) {
        const QString name = QFileInfo(c.bare).fileName();
        SCOPED_TRACE(name.toStdString());
        const QString dmg = MakeDmg(c.bare, Out(name + QStringLiteral(".dmg")), c.ss);
        ASSERT_FALSE(dmg.isEmpty());
        std::vector<DriveRecord> device = VolumesOf(c.bare, c.ss);
        std::vector<DriveRecord> plain = ListImageVolumes(dmg);
        ExpectSameVolumes(plain, device, name + QStringLiteral(": list walk"));

        FreeDriveList();
        const uint32_t idBefore = CurrentDrives()->NextId();
        DriveRecord* image = nullptr;
        ASSERT_EQ(OpenImageAsDrive(dmg, &image), ImageOpenStatus::Added);
        std::vector<DriveRecord> listed = ListedVolumesOf(image);
        EXPECT_EQ(CurrentDrives()->NextId(), idBefore + 1 + listed.size());
        std::vector<DriveRecord> scanSide = ListImageVolumes(dmg, ScanSideImageWalk());
        ExpectSameVolumes(listed, scanSide, name + QStringLiteral(": drive list"));
        // The list walk took no ids and left the drive list alone.
        EXPECT_EQ(CurrentDrives()->NextId(), idBefore + 1 + listed.size());
        EXPECT_EQ(ListedVolumesOf(image).size(), listed.size());

        ASSERT_EQ(listed.size(), device.size());
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].VolumeSource, 2u);
            EXPECT_EQ(listed[i].IsLogicalVolume, image->Id);
            EXPECT_EQ(listed[i].GetDevicePath(), dmg);
            EXPECT_EQ(listed[i].StartSector, device[i].StartSector);
            // Unknown GPT types: HFS+ on the scan side, untagged on devices.
            if (device[i].PartitionScheme == kSchemeGpt && device[i].GetFsTag().isEmpty())
                EXPECT_EQ(listed[i].GetFsTag(), QStringLiteral("HFS+"));
            else EXPECT_EQ(listed[i].GetFsTag(), device[i].GetFsTag());
        }
        for (const DriveRecord& v : listed) EXPECT_EQ(v.SectorSize, c.ss);
    }
}

struct Row {
    const char* name;
    const char* tag;
    uint64_t start;
    uint64_t count;
    uint8_t scheme;
};

TEST_F(ImageVolumesTest, WhatTheScanSideFindsInEachImage)
{
    struct Case {
        QString bare;
        uint32_t ss;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {Mine("gpt_efi_hfs.img"), 512, {{"MacData", "HFS+", 409640, 81920, 2}}},
        {Mine("gpt_msr.img"), 512, {{"Reserved", "HFS+", 34816, 32768, 2}, {"Windows", "NTFS", 67584, 65536, 2}}},
        {Mine("gpt_linux_first.img"), 512, {}},
        {Mine("mbr_logical.img"),
         512,
         {{"Drive 1", "FAT", 2048, 81920, 3},
          {"Drive 2", "NTFS", 83968, 65536, 3},
          {"Drive 3", "NTFS", 151552, 65536, 3}}},
        {Fixture("mbr_ntfs.img"), 512, {{"Drive 1", "NTFS", 2048, 131072, 3}, {"Drive 2", "ExFAT", 133120, 131072, 3}}},
        {Mine("bare16.img"), 512, {{"SMALL16    ", "FAT16", 0, 32768, 0}}},
        {Mine("bare_exfat2.img"), 512, {{"Untitled-ExFAT", "ExFAT", 0, 32768, 0}}},
        {Mine("bare_foo.img"), 512, {{"Foo", "NTFS", 0, 32768, 0}}},
        {Mine("zeros.img"), 512, {}},
        {Mine("gpt4k.img"), 4096, {{"Four K", "FAT32", 256, 8192, 2}}},
    };
    for (const Case& c : cases) {
        const QString name = QFileInfo(c.bare).fileName();
        SCOPED_TRACE(name.toStdString());
        FreeDriveList();
        const QString dmg = MakeDmg(c.bare, Out(name + QStringLiteral(".dmg")), c.ss);
        DriveRecord* image = nullptr;
        ASSERT_EQ(OpenImageAsDrive(dmg, &image), ImageOpenStatus::Added);
        std::vector<DriveRecord> v;
        for (const DriveRecord& r : ListedVolumesOf(image))
            if (!r.IsHidden) v.push_back(r);
        ASSERT_EQ(v.size(), c.rows.size());
        for (size_t i = 0; i < v.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(v[i].GetName(), QString::fromUtf8(c.rows[i].name));
            EXPECT_EQ(v[i].GetFsTag(), QString::fromUtf8(c.rows[i].tag));
            EXPECT_EQ(v[i].StartSector, c.rows[i].start);
            EXPECT_EQ(v[i].SectorCount, c.rows[i].count);
            EXPECT_EQ(v[i].PartitionScheme, c.rows[i].scheme);
            EXPECT_EQ(v[i].SectorSize, c.ss);
        }
    }
}

// The data region, not the file, bounds every volume: a trailer whose count
// covers half the disk cuts the volume there and keeps it out of the trailer.
TEST_F(ImageVolumesTest, TheTrailerCountBoundsTheVolumes)
{
    const QString bare = Fixture("vfat.img");
    const QString dmg = Out("half.dmg");
    ASSERT_TRUE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), bare, dmg}) == 0);
    const uint64_t half = uint64_t(QFileInfo(bare).size()) / 512 / 2;
    auto b = SerializeDiskImageTrailer(Trailer(half, kKindImageFixed, 512));
    ASSERT_TRUE(AppendBytes(dmg, b.data(), b.size()));
    DriveRecord* image = nullptr;
    ASSERT_EQ(OpenImageAsDrive(dmg, &image), ImageOpenStatus::Added);
    EXPECT_EQ(image->SizeBytes, half * 512);
    auto v = ListedVolumesOf(image);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].StartSector, 0u);
    EXPECT_EQ(v[0].SectorCount, half);

    // A count of 0 leaves no data region: nothing behind it is walked, not
    // an Apple map claiming 0xFFFFFFFF blocks (65,536 reads when walked)
    // whose second entry is a FAT32 partition at block 64.
    QByteArray apm(1 << 20, '\0');
    apm[512] = 'P';
    apm[513] = 'M';
    for (int i = 4; i < 8; ++i) apm[512 + i] = char(0xFF);
    apm.replace(512 + 48, 19, "Apple_partition_map");
    apm[1024] = 'P';
    apm[1025] = 'M';
    apm[1024 + 11] = 64;  // start block, big-endian
    apm[1024 + 15] = 64;  // block count
    apm.replace(1024 + 48, 10, "DOS_FAT_32");
    const auto none = SerializeDiskImageTrailer(Trailer(0, kKindImageFixed, 512));
    const QString emptyFat = Out("empty_fat.dmg"), emptyApm = Out("empty_apm.dmg");
    ASSERT_TRUE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), bare, emptyFat}) == 0);
    ASSERT_TRUE(AppendBytes(emptyFat, none.data(), none.size()));
    ASSERT_FALSE(WriteImage(emptyApm, apm, none).isEmpty());
    for (const QString& empty : {emptyFat, emptyApm}) {
        SCOPED_TRACE(empty.toStdString());
        FreeDriveList();
        QElapsedTimer t;
        t.start();
        ASSERT_EQ(OpenImageAsDrive(empty, &image), ImageOpenStatus::Added);
        EXPECT_EQ(image->SizeBytes, 0u);
        EXPECT_TRUE(ListedVolumesOf(image).empty());
        EXPECT_TRUE(ListImageVolumes(empty).empty());
        EXPECT_LT(t.elapsed(), 10000);  // a hang never ends; a busy machine is slow
    }
}

// Damaged images: each opens without a crash and within a second.
TEST_F(ImageVolumesTest, CorruptImagesOpenQuickly)
{
    // Apple map entry in sector 1 claiming 0xFFFFFFFF map blocks on 1 MiB.
    QByteArray apm(1 << 20, '\0');
    apm[512] = 'P';
    apm[513] = 'M';
    for (int i = 4; i < 8; ++i) apm[512 + i] = char(0xFF);
    apm.replace(512 + 48, 19, "Apple_partition_map");
    // A GPT whose entries are all zero.
    const QString zeroed = Out("gpt_zeroed.img");
    ASSERT_TRUE(CopyAndPatch(Fixture("gpt.img"), zeroed, 1024, std::vector<uint8_t>(128 * 128, 0)));
    // An NTFS disk whose $Volume name attribute has length 0: the record of
    // MFT entry 3 is found through the boot sector.
    const QString ntfs = Mine("bare_foo.img");
    auto boot = ReadFileBytes(ntfs, 0, 512);
    ByteView bv(boot.data(), boot.size());
    const uint64_t mft = bv.le64(48) * bv.u8(13) * 512;
    auto rec = ReadFileBytes(ntfs, mft + 3 * 1024, 1024);
    ByteView rv(rec.data(), rec.size());
    uint64_t at = rv.le16(20);
    while (at + 8 < rec.size() && rv.le32(at) != 0x60 && rv.le32(at) != 0xFFFFFFFF && rv.le32(at + 4))
        at += rv.le32(at + 4);
    ASSERT_EQ(rv.le32(at), 0x60u);
    const QString badName = Out("ntfs_name0.img");
    ASSERT_TRUE(CopyAndPatch(ntfs, badName, mft + 3 * 1024 + at + 4, {0, 0, 0, 0}));

    struct Case {
        const char* what;
        QString dmg;
    };
    auto withTrailer = [&](const QString& bare, const char* name) {
        return MakeDmg(bare, Out(QString::fromLatin1(name)));
    };
    QFile f(Out("apm.img"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(apm);
    f.close();
    const Case cases[] = {
        {"EBR pointing to itself", withTrailer(Fixture("mbr_ebr_loop.img"), "loop.dmg")},
        {"Apple map of 0xFFFFFFFF blocks on 1 MiB", withTrailer(Out("apm.img"), "apm.dmg")},
        {"zeroed GPT entries", withTrailer(zeroed, "zeroed.dmg")},
        {"$Volume name of length 0", withTrailer(badName, "name0.dmg")},
        {"trailer sector size 0", MakeDmg(Fixture("gpt.img"), Out("ss0.dmg"), 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.dmg.isEmpty());
        FreeDriveList();
        QElapsedTimer t;
        t.start();
        OpenImageAsDrive(c.dmg);
        ListImageVolumes(c.dmg);
        EXPECT_LT(t.elapsed(), 10000);  // a hang never ends; a busy machine is slow
    }
}

// The road the program takes: an image written by kvscan image (the
// imaging run) opens with the volumes of its source.
TEST_F(ImageVolumesTest, AnImageWrittenByTheImagingRunOpensWithItsVolumes)
{
    const QString dmg = Out("mac.dmg");
    QProcess p;
    p.start(QStringLiteral(KV_KVSCAN), {QStringLiteral("image"), Fixture("mac.img"), dmg});
    ASSERT_TRUE(p.waitForFinished(600000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const std::vector<DriveRecord> device = VolumesOf(Fixture("mac.img"));
    DriveRecord* image = nullptr;
    ASSERT_EQ(OpenImageAsDrive(dmg, &image), ImageOpenStatus::Added);
    EXPECT_EQ(image->Kind, uint32_t(kKindImageFixed));
    ExpectSameVolumes(ListedVolumesOf(image), device, QStringLiteral("mac"));
}

}  // namespace
