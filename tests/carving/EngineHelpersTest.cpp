/*
 * Pins down the engine's small helpers with fixed inputs and outputs: sector geometry, byte-order
 * reads, and the text made for durations, totals, file names and progress. No image is scanned and
 * no header records are loaded; apart from the geometry test the helpers are called without an
 * engine object.
 */
#include "CarvingTestUtil.h"

#include <gtest/gtest.h>
#include <climits>

using namespace carvetest;

TEST(EngineHelpers, SectorGeometryFollowsTheCdMode)
{
    {
        RawFileSys e;
        EXPECT_EQ(e.SectorSize, 512u);
        EXPECT_EQ(e.RunSectors, 2048u);
    }
    RawFileSys cd;
    // A run shrinks from 2048 x 512 bytes (1 MiB) to a single 2,048-byte sector.
    cd.SetCdRawMode(true);
    EXPECT_EQ(cd.SectorSize, 2048u);
    EXPECT_EQ(cd.RunSectors, 1u);
}

TEST(EngineHelpers, ReadHelpers)
{
    const uint8_t a[] = {0x00, 0x00, 0x01, 0x02};
    // A second argument of 1 reads big-endian, 0 little-endian: 00 00 01 02 is 0x102 = 258 one way
    // and 0x02010000 = 33619968 the other.
    EXPECT_EQ(RawFileSys::ReadU32(a, 1), 258u);
    EXPECT_EQ(RawFileSys::ReadU32(a, 0), 33619968u);
    EXPECT_EQ(RawFileSys::ReadU32(nullptr, 1), 0u);
    const uint8_t b[] = {0xFF, 0xFE};
    EXPECT_EQ(RawFileSys::ReadI16(b, 1), -2);
    EXPECT_EQ(RawFileSys::ReadI16(b, 0), -257);
    // The count includes the terminating zero, so "abc" gives 4, and it is capped at 32 for the
    // 40-digit text.
    EXPECT_EQ(RawFileSys::BoundedTextLength("abc"), 4);
    EXPECT_EQ(RawFileSys::BoundedTextLength("0123456789012345678901234567890123456789"), 32);
    EXPECT_EQ(RawFileSys::BoundedTextLength(nullptr), 0);
    EXPECT_EQ(RawFileSys::DurationText(0), QString());
    EXPECT_EQ(RawFileSys::DurationText(59), QStringLiteral("00:00:59"));
    EXPECT_EQ(RawFileSys::DurationText(754), QStringLiteral("00:12:34"));
    EXPECT_EQ(RawFileSys::DurationText(36000), QStringLiteral("10:00:00"));
    EXPECT_EQ(RawFileSys::DurationText(40000), QStringLiteral("11:06:40"));
}

TEST(EngineHelpers, TotalsText)
{
    // The unit follows the raw byte count, before rounding: 1048575 is one byte short of 1 MB, so
    // it stays in KB and rounds to 1024. Trailing zeros are dropped, as in 12 KB.
    struct {
        uint64_t bytes, files, folders;
        const char* text;
    } cases[] = {
        {0, 0, 0, "Total 0 KB in 0 File(s) in 0 Folder(s)"},
        {1536, 1, 1, "Total 1.5 KB in 1 File(s) in 1 Folder(s)"},
        {12288, 3, 1, "Total 12 KB in 3 File(s) in 1 Folder(s)"},
        {1048575, 1, 1, "Total 1024 KB in 1 File(s) in 1 Folder(s)"},
        {1048576, 1, 1, "Total 1 MB in 1 File(s) in 1 Folder(s)"},
        {5505024, 3, 1, "Total 5.25 MB in 3 File(s) in 1 Folder(s)"},
        {1073741824, 2, 2, "Total 1 GB in 2 File(s) in 2 Folder(s)"},
        // Past four digits the whole number, not "1.02" cut from "1.024e+04".
        {10240ull << 30, 9, 1, "Total 10240 GB in 9 File(s) in 1 Folder(s)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RawFileSys::TotalSummaryText(c.bytes, c.files, c.folders).toStdString(), c.text);
    ScanTotals totals;
    totals.FoundBytes = 5505024;
    totals.FoundFiles = 3;
    totals.FoundFolders = 1;
    EXPECT_EQ(RawFileSys::TotalSummaryText(totals), QStringLiteral("Total 5.25 MB in 3 File(s) in 1 Folder(s)"));
}

TEST(EngineHelpers, NamesTimesAndProgress)
{
    // Characters unfit for a file name are removed, not replaced. The number serves as the name
    // only when the text is empty.
    EXPECT_EQ(RawFileSys::CarvedFileName(QStringLiteral("A/B*C?D"), QStringLiteral("JPEG"), 1),
              QStringLiteral("ABCD.JPEG"));
    EXPECT_EQ(RawFileSys::CarvedFileName(QString(), QStringLiteral("JPEG"), 123456), QStringLiteral("123456.JPEG"));
    // Larger than 32 bits can hold, so a narrowed number would show up as a different name.
    EXPECT_EQ(RawFileSys::CarvedFileName(QString(), QStringLiteral("JPEG"), 5000000000ULL),
              QStringLiteral("5000000000.JPEG"));
    EXPECT_EQ(RawFileSys::CarvedFileName(QStringLiteral("a<b>|\"c\t\n"), QStringLiteral("MP3"), 1),
              QStringLiteral("abc.MP3"));
    EXPECT_EQ(RawFileSys::CarvedFileName(QStringLiteral("(320x240)"), QStringLiteral("JPEG"), 9, true),
              QStringLiteral("(320x240) (partial).JPEG"));
    EXPECT_EQ(RawFileSys::CarvedFileName(QString(), QStringLiteral("MOV"), 77, true),
              QStringLiteral("77 (partial).MOV"));

    EXPECT_EQ(RawFileSys::ElapsedText(3725), QStringLiteral("1 hour 2 minutes 5 seconds"));
    EXPECT_EQ(RawFileSys::ElapsedText(60), QStringLiteral("1 minute"));
    EXPECT_EQ(RawFileSys::ElapsedText(7322), QStringLiteral("2 hours 2 minutes 2 seconds"));
    EXPECT_EQ(RawFileSys::RemainingText(1), QStringLiteral("1 second"));
    EXPECT_EQ(RawFileSys::RemainingText(7), QStringLiteral("7 seconds"));
    EXPECT_EQ(RawFileSys::RemainingText(0), QString());

    EXPECT_EQ(RawFileSys::ProgressShift(0), 0);
    EXPECT_EQ(RawFileSys::ProgressShift(uint64_t(INT_MAX)), 0);
    EXPECT_EQ(RawFileSys::ProgressShift(uint64_t(INT_MAX) + 1), 1);
    // A 4 TiB disk has 2^33 sectors of 512 bytes.
    uint64_t fourTiB = uint64_t(1) << 33;
    // The shift is the smallest that fits an int: 2^33 >> 2 is still 2^31, one too many, so 3 is
    // needed and gives 2^30. The lower bound below fails if more precision than necessary is
    // thrown away.
    int shift = RawFileSys::ProgressShift(fourTiB);
    EXPECT_LE(fourTiB >> shift, uint64_t(INT_MAX));
    EXPECT_GT(fourTiB >> shift, uint64_t(INT_MAX) / 2);
    EXPECT_LE(UINT64_MAX >> RawFileSys::ProgressShift(UINT64_MAX), uint64_t(INT_MAX));

    EXPECT_TRUE(RawFileSys::IsPhotoFormat(QStringLiteral("JPEG")));
    EXPECT_TRUE(RawFileSys::IsPhotoFormat(QStringLiteral("X3F")));
    EXPECT_FALSE(RawFileSys::IsPhotoFormat(QStringLiteral("jpeg")));
    EXPECT_FALSE(RawFileSys::IsPhotoFormat(QStringLiteral("MP3")));
    // Groups without a mapping of their own, such as 0, fall back to 1.
    EXPECT_EQ(RawFileSys::CarvedGroupOf(6), 1);
    EXPECT_EQ(RawFileSys::CarvedGroupOf(5), 2);
    EXPECT_EQ(RawFileSys::CarvedGroupOf(3), 3);
    EXPECT_EQ(RawFileSys::CarvedGroupOf(0), 1);
}
