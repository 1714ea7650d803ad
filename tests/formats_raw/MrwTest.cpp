#include "RawSamples.h"

using namespace rawtest;

using MrwTest = RawParserTest;

TEST_F(MrwTest, SizesFromPrdAndReadsTheTtwBlock)
{
    MrwSample s = MakeMrw();
    Plant(s.b.Vec());
    FoundFileInfo info;
    ASSERT_TRUE(Run(&RawFileSys::GetMrwSize, info));
    EXPECT_EQ(info.Size, s.size);
    EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff);
    EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen);
    EXPECT_EQ(info.InfoText, QByteArray("20050607080910"));
    // The maker text is Make alone, not Make and Model.
    EXPECT_EQ(Text(), QStringLiteral("(Jun 07, 2005 08-09 AM)MINOLTA(3016x2008)"));
}

TEST_F(MrwTest, SizeRules)
{
    struct Case {
        uint16_t w, h;
        uint8_t bits;
    } cases[] = {{3016, 2008, 12}, {3016, 2008, 0}, {3016, 2008, 16}, {20000, 15000, 16}};
    for (const Case& c : cases) {
        MrwSample s = MakeMrw(c.w, c.h, c.bits);
        Plant(s.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetMrwSize, info));
        // 0 bits stands for 12; a large sensor does not wrap the size.
        EXPECT_EQ(info.Size, s.size) << c.w << " " << int(c.bits);
    }
}

TEST_F(MrwTest, PreviewOnlyAndDamagedBlocks)
{
    {
        MrwSample s = MakeMrw();
        Plant(s.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetMrwSize, info, true));
        EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen);
    }
    {
        // A little-endian TIFF in TTW is not read; PRD still sizes the file.
        MrwSample s = MakeMrw(3016, 2008, 12, false);
        Plant(s.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetMrwSize, info));
        EXPECT_EQ(info.Size, s.size);
        EXPECT_EQ(info.EmbeddedImageOffset[0], 0u);
        EXPECT_EQ(info.EmbeddedImageLength[0], static_cast<uint32_t>(s.size));
        EXPECT_TRUE(info.InfoText.isEmpty());
    }
    {
        // No PRD block: not recognised.
        MrwSample s = MakeMrw();
        s.b.Raw(8, std::string_view("\0XXX", 4));
        Plant(s.b.Vec());
        FoundFileInfo info;
        EXPECT_FALSE(Run(&RawFileSys::GetMrwSize, info));
    }
    {
        // A header-region length far beyond any real one is corrupt.
        MrwSample s = MakeMrw();
        s.b.U32(4, 0xFFFFFF00);
        Plant(s.b.Vec());
        FoundFileInfo info;
        EXPECT_FALSE(Run(&RawFileSys::GetMrwSize, info));
    }
    {
        // PRD after the other blocks is found as well.
        MrwSample s = MakeMrw(3016, 2008, 12, true, false);
        Plant(s.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetMrwSize, info));
        EXPECT_EQ(info.Size, s.size);
    }
}
