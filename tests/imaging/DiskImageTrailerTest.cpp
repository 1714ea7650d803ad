// The 516-byte trailer: its bytes at their offsets, the reading rules, and
// the kind of image each source record gives.
#include "devices/DiskImageTrailer.h"
#include "devices/DriveRecord.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The sector count needs more than 32 bits, so a field cut to 32 bits would show in the tests that
// use this sample.
DiskImageTrailer Sample()
{
    DiskImageTrailer t;
    t.SectorCount = 0x0000000123456789ull;
    t.MediaKind = 8;
    t.FileSystemType = 2;
    const QString name = QStringLiteral("Card");
    // Copies the four letters without a terminator. The zero after them comes from the array's
    // initial state, and FieldsSitAtTheirOffsets checks it at byte 21.
    std::copy_n(name.utf16(), name.size(), t.SourceName.begin());
    t.SetCreatedOn(QStringLiteral("Mon Dec 14 2026 , 14:21:16"));
    t.SectorSize = 4096;
    return t;
}

// The view points into the array, so the array must outlive it. A temporary passed straight on to
// the parser lasts until the full expression ends, which is long enough.
ByteView View(const std::array<uint8_t, DiskImageTrailer::kSize>& a) { return ByteView(a.data(), a.size()); }

}  // namespace

// Checks the raw bytes against literal offsets, so it catches a layout change that the writer and
// the reader made together, which a round trip would miss.
TEST(DiskImageTrailer, FieldsSitAtTheirOffsets)
{
    const auto b = SerializeDiskImageTrailer(Sample());
    ByteView v = View(b);
    EXPECT_EQ(v.le64(0), 0x0000000123456789ull);
    EXPECT_EQ(v.le32(8), 8u);
    EXPECT_EQ(v.u8(12), 2u);
    EXPECT_EQ(v.le16(13), u'C');
    // The fourth letter of "Card" sits at 13 + 2 × 3 = 19. Fields follow each other without
    // padding, so 16-bit units start at odd offsets.
    EXPECT_EQ(v.le16(19), u'd');
    EXPECT_EQ(v.le16(21), 0u);
    EXPECT_TRUE(v.equals(141, "MEDIAIMAGEKESTRINVORLANEPHOTO"));
    for (size_t i = 170; i < 447; ++i) ASSERT_EQ(b[i], 0) << "signature field byte " << i;
    EXPECT_EQ(v.le16(447), u'M');
    EXPECT_EQ(v.le16(447 + 2 * 25), u'6');  // last unit of the 26-unit text
    EXPECT_EQ(v.le16(447 + 2 * 26), 0u);
    EXPECT_EQ(v.le32(511), 4096u);  // unaligned
    EXPECT_EQ(b[515], 1);
}

TEST(DiskImageTrailer, TextsAreCutToTheirFields)
{
    DiskImageTrailer t;
    // 40 units are cut to 32, which fill the 64-byte field and leave no room for a terminator.
    // Reading the text back must stop at the end of the field.
    t.SetCreatedOn(QString(40, QLatin1Char('x')));
    EXPECT_EQ(t.GetCreatedOn().size(), 32);
    const auto b = SerializeDiskImageTrailer(t);
    EXPECT_EQ(ByteView(b.data(), b.size()).le16(447 + 62), u'x');
    EXPECT_EQ(b[511], 0);  // the cut text does not run into the sector size
    // Setting a shorter text over a longer one must clear what was there, or the old letters would
    // follow "ab".
    t.SetCreatedOn(QStringLiteral("ab"));
    EXPECT_EQ(t.GetCreatedOn(), QStringLiteral("ab"));
    EXPECT_EQ(t.CreatedOn[2], 0);
}

TEST(DiskImageTrailer, ParseReadsBackWhatWasWritten)
{
    auto t = ParseDiskImageTrailer(View(SerializeDiskImageTrailer(Sample())));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->SectorCount, 0x0000000123456789ull);
    EXPECT_EQ(t->MediaKind, 8u);
    EXPECT_EQ(t->FileSystemType, 2u);
    EXPECT_EQ(t->GetSourceName(), QStringLiteral("Card"));
    EXPECT_EQ(t->GetCreatedOn(), QStringLiteral("Mon Dec 14 2026 , 14:21:16"));
    EXPECT_EQ(t->SectorSize, 4096u);
    EXPECT_EQ(t->ByteOrderFlag, 1u);
}

TEST(DiskImageTrailer, ReadingRules)
{
    const auto good = SerializeDiskImageTrailer(Sample());
    // Any changed signature byte refuses the file; the byte behind it is not examined.
    for (size_t at : {141u, 155u, 169u}) {
        auto b = good;
        // Bytes 141, 155 and 169 are the first, the middle and the last of the 29 signature bytes.
        // The flipped bit turns a capital into a small letter, so the comparison must also tell
        // case apart.
        b[at] ^= 0x20;
        EXPECT_FALSE(ParseDiskImageTrailer(View(b))) << "signature byte " << at;
    }
    auto tail = good;
    tail[170] = 'X';
    EXPECT_TRUE(ParseDiskImageTrailer(View(tail)));
    // Only exactly 516 bytes are a trailer.
    EXPECT_FALSE(ParseDiskImageTrailer(ByteView(good.data(), good.size() - 1)));
    EXPECT_FALSE(ParseDiskImageTrailer(ByteView()));

    // Byte-order flag 0: count and kind big-endian, sector size still little-endian.
    auto be = good;
    be[515] = 0;
    // Writes the highest byte first: i = 3 shifts by 32 and stores 0x01, i = 7 shifts by 0 and
    // stores 0x89.
    for (int i = 0; i < 8; ++i) be[i] = uint8_t(0x0000000123456789ull >> (8 * (7 - i)));
    be[8] = 0, be[9] = 0, be[10] = 0, be[11] = 7;
    auto t = ParseDiskImageTrailer(View(be));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->SectorCount, 0x0000000123456789ull);
    EXPECT_EQ(t->MediaKind, 7u);
    EXPECT_EQ(t->SectorSize, 4096u);
}

TEST(DiskImageTrailer, ReadFromTheEndOfAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.dmg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Data in front of the trailer makes sure that it is looked for at the end of the file, not at
    // its start.
    f.write(QByteArray(1024, 'd'));
    const auto b = SerializeDiskImageTrailer(Sample());
    f.write(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
    f.close();
    auto t = ReadDiskImageTrailer(path);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->SectorSize, 4096u);

    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // One byte less than a trailer: a file too short must give an empty result, as a missing one
    // does.
    f.write(QByteArray(515, 'd'));
    f.close();
    EXPECT_FALSE(ReadDiskImageTrailer(path));
    EXPECT_FALSE(ReadDiskImageTrailer(dir.filePath(QStringLiteral("missing.dmg"))));
}

TEST(DiskImageTrailer, KindOfEachSourceRecord)
{
    // The iPod flag changes the kind of a volume, but that of a drive only when it is removable.
    // The unlisted kind 42 falls back to 5, and the 2,048-byte CD is expected with a sector size
    // of 512.
    struct Case {
        uint32_t Kind, IsLogicalVolume;
        uint8_t IsRemovable, IsIpod;
        uint32_t SectorSize;
        uint32_t WantKind, WantSectorSize;
    } cases[] = {
        {kKindVolume, 3, 0, 1, 512, 16, 512},
        {kKindVolume, 3, 1, 0, 4096, 7, 4096},
        {kKindDrive, 0, 0, 0, 4096, 5, 4096},
        {kKindDrive, 0, 0, 1, 512, 5, 512},  // a fixed disk, whatever its media is
        {kKindDrive, 0, 1, 0, 512, 8, 512},
        {kKindDrive, 0, 1, 1, 512, 9, 512},
        {kKindCd, 0, 1, 0, 2048, 6, 512},
        {kKindImageVolume, 0, 0, 0, 512, 7, 512},
        {kKindImageOptical, 0, 0, 0, 512, 6, 512},
        {42, 0, 0, 0, 512, 5, 512},
    };
    for (const Case& c : cases) {
        DriveRecord r;
        r.Kind = c.Kind;
        r.IsLogicalVolume = c.IsLogicalVolume;
        r.IsRemovable = c.IsRemovable;
        r.IsIpod = c.IsIpod;
        r.SectorSize = c.SectorSize;
        DiskImageKind k = DiskImageKindFor(r);
        EXPECT_EQ(k.MediaKind, c.WantKind) << "kind " << c.Kind << " volume " << c.IsLogicalVolume << " removable "
                                           << int(c.IsRemovable) << " ipod " << int(c.IsIpod);
        EXPECT_EQ(k.SectorSize, c.WantSectorSize);
    }
}

TEST(DiskImageTrailer, CreationText)
{
    // The day of the month has no leading zero, while hours, minutes and seconds have two digits.
    // The space before the comma belongs to the format.
    EXPECT_EQ(DiskImageCreatedOnText(QDateTime(QDate(2026, 12, 14), QTime(14, 21, 16))),
              QStringLiteral("Mon Dec 14 2026 , 14:21:16"));
    EXPECT_EQ(DiskImageCreatedOnText(QDateTime(QDate(2027, 1, 3), QTime(9, 5, 7))),
              QStringLiteral("Sun Jan 3 2027 , 09:05:07"));
}
