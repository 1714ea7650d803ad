/*
 * Tests the CRW parser on samples from MakeCrw, which also carry the offsets and lengths to
 * expect. The tests cover the full run, the short run for a preview only, the limits on the
 * dimensions shown, and damaged files. Damage to the signature refuses a file, while damage
 * further in leaves it recognised with size 0.
 */
#include "RawSamples.h"

using namespace rawtest;

using CrwTest = RawParserTest;

TEST_F(CrwTest, SizesTheRootHeapAndFindsBothPreviews)
{
    CrwSample s = MakeCrw();
    Plant(s.b.Vec());
    FoundFileInfo info;
    ASSERT_TRUE(Run(&RawFileSys::GetCrwSize, info));
    EXPECT_EQ(info.Size, s.size);
    EXPECT_EQ(info.EmbeddedImageOffset[0], s.jpegOff);
    EXPECT_EQ(info.EmbeddedImageLength[0], s.jpegLen);
    EXPECT_EQ(info.EmbeddedImageOffset[1], s.thumbOff);
    EXPECT_EQ(info.EmbeddedImageLength[1], s.thumbLen);
    EXPECT_EQ(Text(), QStringLiteral("(3000x2000)"));
    EXPECT_TRUE(info.InfoText.isEmpty());
}

TEST_F(CrwTest, PreviewOnlyStopsAtTheFirstPreview)
{
    CrwSample s = MakeCrw();
    Plant(s.b.Vec());
    FoundFileInfo info;
    ASSERT_TRUE(Run(&RawFileSys::GetCrwSize, info, true));
    // The short run ends before the file is sized or the second preview is looked up, so both stay
    // 0.
    EXPECT_EQ(info.Size, 0u);
    EXPECT_EQ(info.EmbeddedImageOffset[0], s.jpegOff);
    EXPECT_EQ(info.EmbeddedImageLength[0], s.jpegLen);
    EXPECT_EQ(info.EmbeddedImageLength[1], 0u);
}

TEST_F(CrwTest, DimensionRules)
{
    // Four digits are the limit: 9999 is shown, while 10000 or 0 drops the whole text.
    struct Case {
        uint32_t w, h, infoOffset;
        const char* text;
    } cases[] = {
        {3000, 2000, 0x40, "(3000x2000)"}, {9999, 1, 0x40, "(9999x1)"}, {10000, 2000, 0x40, ""}, {0, 2000, 0x40, ""},
        {3000, 2000, 200, "(1111x2222)"},  // an offset above 128 is taken as 128
    };
    for (const Case& c : cases) {
        Plant(MakeCrw(c.w, c.h, c.infoOffset).b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetCrwSize, info));
        EXPECT_EQ(Text(), QString::fromLatin1(c.text)) << c.w << "x" << c.h;
    }
}

TEST_F(CrwTest, DamagedFiles)
{
    {
        // Without the anchor: recognised, nothing sized.
        CrwSample s = MakeCrw();
        // Zeroes six bytes at offset 4634, where the parser expects its anchor.
        s.b.Raw(26 + 0x1200, {0, 0, 0, 0, 0, 0});
        Plant(s.b.Vec(), 4096);
        FoundFileInfo info;
        EXPECT_TRUE(Run(&RawFileSys::GetCrwSize, info));
        EXPECT_EQ(info.Size, 0u);
        EXPECT_EQ(info.EmbeddedImageLength[0], 0u);
    }
    // Offset 0 is in the byte-order mark, and offset 6 is the first letter of the HEAPCCDR
    // signature.
    for (size_t at : {size_t(0), size_t(6)}) {
        CrwSample s = MakeCrw();
        s.b.U8(at, 'X');
        Plant(s.b.Vec());
        FoundFileInfo info;
        EXPECT_FALSE(Run(&RawFileSys::GetCrwSize, info)) << at;
    }
    {
        // A header length past the window.
        CrwSample s = MakeCrw();
        // The four bytes at offset 2 hold the header length, which tells where the heap begins.
        s.b.U32(2, 0x1400000);
        Plant(s.b.Vec());
        FoundFileInfo info;
        EXPECT_TRUE(Run(&RawFileSys::GetCrwSize, info));
        EXPECT_EQ(info.Size, 0u);
    }
}
