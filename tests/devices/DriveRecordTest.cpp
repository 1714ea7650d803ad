/*
 * Pins down the byte layout of a stored DriveRecord, the bounds of its text fields, and the ids
 * and order of the drive list. The layout tests share one sample record: it is serialized and read
 * back at fixed offsets, then parsed and serialized again to compare the bytes. The list test
 * works on the process-wide list, so it empties it before counting ids.
 */
#include "devices/DriveList.h"
#include "devices/DriveRecord.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

DriveRecord SampleRecord()
{
    DriveRecord r;
    r.WorkingName[0] = u'W';
    r.SetName(QStringLiteral("Voläme"));
    r.SetMountPoint(QStringLiteral("/media/My Disk"));
    r.SetCreatedOn(QStringLiteral("Dec 15, 2026"));
    r.SetDevicePath(QStringLiteral("/dev/sdb"));
    r.PhysicalDevicePath[0] = u'/';
    r.SetModelSerial("SER123");
    r.SetMediaName("Media");
    r.SetSizeText("931.51 GB");
    r.SetBsdName("sdb1");
    r.SetFsTag("Encrypted HFS+");
    r.SizeBytes = 0x1122334455667788ULL;
    r.StartSector = 0x0102030405060708ULL;
    r.SectorCount = 0xA0B0C0D0E0F00102ULL;
    r.PartitionNumber = 3;
    r.VolumeBaseSector = 2048;
    r.Kind = kKindVolume;
    r.VolumeIndex = 4;
    r.Id = 7;
    r.IsLogicalVolume = 1;
    r.VolumeSource = 2;
    r.SectorSize = 4096;
    r.IsRemovable = 1;
    r.FileSystemType = kFsNtfs;
    r.IsAppleBoot = 1;
    r.IsIpod = 1;
    r.IsBootVolume = 1;
    r.PartitionType = 0x07;
    r.IsHidden = 1;
    r.IsMounted = 1;
    r.PartitionScheme = kSchemeGpt;
    r.IsEncrypted = 1;
    r.SectorsPerCluster = 0xBEEF;
    r.MftStartSector = 0x1234567890ABCDEFULL;
    r.SetLogicalVolumeId("LVID");
    r.IsUnlocked = 1;
    return r;
}

// Copies instead of casting the pointer, because fields such as the 8-byte one at 2543 are not
// aligned.
template <typename T>
T At(const std::vector<uint8_t>& b, size_t off)
{
    T v;
    std::memcpy(&v, b.data() + off, sizeof v);
    return v;
}

}  // namespace

TEST(DriveRecord, FieldsLandAtTheirOffsets)
{
    DriveRecord r = SampleRecord();
    r.Next = &r;  // a live pointer must not reach the file
    // The 0xCC fill exposes bytes the serializer skips: reserved ranges must be written as zero,
    // not left alone.
    std::vector<uint8_t> b(DriveRecord::kSize, 0xCC);
    SerializeDriveRecord(r, b.data());

    EXPECT_EQ(At<char16_t>(b, 0), u'W');
    EXPECT_EQ(At<char16_t>(b, 256), u'V');
    // The fourth character sits 3 units of 2 bytes into the name, hence 6.
    EXPECT_EQ(At<char16_t>(b, 256 + 6), u'ä');
    EXPECT_EQ(At<char16_t>(b, 512), u'/');
    EXPECT_EQ(At<char16_t>(b, 1536), u'D');
    EXPECT_EQ(At<char16_t>(b, 1664), u'/');
    EXPECT_EQ(At<char16_t>(b, 1920), u'/');
    // Lengths here count the terminator: six characters and a zero make 7.
    EXPECT_EQ(std::memcmp(b.data() + 2176, "SER123", 7), 0);
    EXPECT_EQ(std::memcmp(b.data() + 2304, "Media", 6), 0);
    EXPECT_EQ(std::memcmp(b.data() + 2368, "931.51 GB", 10), 0);
    EXPECT_EQ(std::memcmp(b.data() + 2400, "sdb1", 5), 0);
    EXPECT_EQ(std::memcmp(b.data() + 2424, "Encrypted HFS+", 15), 0);  // 14 characters and the terminator fit
    EXPECT_EQ(At<uint64_t>(b, 2440), 0x1122334455667788ULL);
    EXPECT_EQ(At<uint64_t>(b, 2448), 0x0102030405060708ULL);
    EXPECT_EQ(At<uint64_t>(b, 2464), 0xA0B0C0D0E0F00102ULL);
    EXPECT_EQ(At<uint32_t>(b, 2480), 3u);
    EXPECT_EQ(At<uint32_t>(b, 2484), 2048u);
    EXPECT_EQ(At<uint32_t>(b, 2488), 0u);
    EXPECT_EQ(At<uint32_t>(b, 2492), 4u);
    EXPECT_EQ(At<uint32_t>(b, 2496), 7u);
    EXPECT_EQ(At<uint32_t>(b, 2500), 1u);
    EXPECT_EQ(At<uint32_t>(b, 2504), 2u);
    EXPECT_EQ(At<uint32_t>(b, 2508), 4096u);
    // Text lengths are stored in bytes, not units; the 28 further down is the 14 units of the
    // mount point.
    EXPECT_EQ(At<uint32_t>(b, 2512), 12u);  // "Voläme": 6 units
    EXPECT_EQ(At<uint32_t>(b, 2516), 16u);  // "/dev/sdb": 8 units
    EXPECT_EQ(At<uint32_t>(b, 2524), 28u);
    // Eleven one-byte fields in a row, 2528 to 2538; their order is part of the format.
    const uint8_t flags[] = {1, kFsNtfs, 1, 1, 1, 0, 0x07, 1, 1, kSchemeGpt, 1};
    EXPECT_EQ(std::memcmp(b.data() + 2528, flags, sizeof flags), 0);
    EXPECT_EQ(At<uint16_t>(b, 2541), 0xBEEF);
    EXPECT_EQ(At<uint64_t>(b, 2543), 0x1234567890ABCDEFULL);
    EXPECT_EQ(std::memcmp(b.data() + 2583, "LVID", 5), 0);
    EXPECT_EQ(b[2647], 1);
    // The link's place holds zero although r.Next was set.
    EXPECT_EQ(At<uint32_t>(b, 2648), 0u);
    // Reserved ranges stay zero.
    for (size_t off : {1024u, 1535u, 2048u, 2175u, 2456u, 2472u, 2520u, 2539u, 2540u, 2551u, 2582u})
        EXPECT_EQ(b[off], 0) << off;
}

TEST(DriveRecord, RoundTripIsByteIdentical)
{
    std::vector<uint8_t> a(DriveRecord::kSize), b(DriveRecord::kSize);
    SerializeDriveRecord(SampleRecord(), a.data());
    DriveRecord back = ParseDriveRecord(a.data(), a.size());
    SerializeDriveRecord(back, b.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(back.GetName(), QStringLiteral("Voläme"));
    EXPECT_EQ(back.GetFsTag(), QStringLiteral("Encrypted HFS+"));
    EXPECT_EQ(back.Next, nullptr);

    // Arbitrary stored bytes, full-length texts without terminators included.
    std::vector<uint8_t> junk(DriveRecord::kSize);
    // Neighbouring bytes differ by 7 (modulo 256), so no 16-bit unit is zero and the wide texts
    // have no terminator.
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 7 + 1);
    // The link and the reserved ranges are written as zero whatever was parsed, so junk there
    // could not come back.
    std::fill(junk.begin() + 2648, junk.end(), 0);
    for (size_t off : {1024u, 2048u, 2456u, 2472u, 2520u, 2539u, 2551u})
        std::fill_n(junk.begin() + off,
                    off == 1024   ? 512
                    : off == 2048 ? 128
                    : off == 2551 ? 32
                    : off == 2539 ? 2
                    : off == 2520 ? 4
                                  : 8,
                    0);
    // Byte 2377 is zero (2377 * 7 + 1 = 65 * 256) but the bytes after it are not, so text behind a
    // terminator must survive as well.
    SerializeDriveRecord(ParseDriveRecord(junk.data(), junk.size()), b.data());
    EXPECT_EQ(junk, b);
    // A parsed name may fill all 128 units, so the getter has to stop at the end of the field.
    EXPECT_EQ(ParseDriveRecord(junk.data(), junk.size()).GetName().size(), 128);
}

TEST(DriveRecord, ShortInputGivesAnEmptyRecord)
{
    std::vector<uint8_t> shortBytes(100, 0xFF);
    DriveRecord r = ParseDriveRecord(shortBytes.data(), shortBytes.size());
    EXPECT_EQ(r.Id, 0u);
    EXPECT_TRUE(r.GetName().isEmpty());
}

TEST(DriveRecord, TextsAreBoundedToTheirFields)
{
    DriveRecord r;
    // The setter, unlike the parser, keeps one unit for the terminator: 500 characters become 127,
    // and the stored length is 127 * 2 = 254.
    r.SetName(QString(500, QLatin1Char('x')));
    EXPECT_EQ(r.GetName().size(), 127);
    EXPECT_EQ(r.NameLength, 254u);
    // The 19 characters are cut to 15 plus a terminator, which ends right before the size at
    // offset 2440.
    r.SetFsTag("ThisTagIsFarTooLong");
    EXPECT_EQ(r.GetFsTag().size(), 15);
}

TEST(DriveList, IdsAndOrderAndRebuild)
{
    FreeDriveList();
    DriveRecord* d1 = NewDriveRecord();
    AppendDriveRecord(d1);
    DriveRecord* d2 = NewDriveRecord();
    AppendDriveRecord(d2);
    DriveRecord* v = NewDriveRecord();
    // Holds the id of the owning disk rather than a plain flag; the volume still goes to the end
    // of the list, behind d2.
    v->IsLogicalVolume = d1->Id;
    AppendDriveRecord(v);
    EXPECT_EQ(d1->Id, 1u);
    EXPECT_EQ(d2->Id, 2u);
    EXPECT_EQ(CurrentDrives()->Head(), d1);
    EXPECT_EQ(d1->Next, d2);
    EXPECT_EQ(d2->Next, v);
    EXPECT_TRUE(v->IsVolume());
    // Ends the use of d1, d2 and v, and restarts the ids at 1.
    FreeDriveList();
    EXPECT_EQ(CurrentDrives()->Head(), nullptr);
    DriveRecord* fresh = NewDriveRecord();
    EXPECT_EQ(fresh->Id, 1u);
    // This record was never appended, so the list does not own it.
    delete fresh;
}
