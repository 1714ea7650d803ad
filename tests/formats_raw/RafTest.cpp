#include "RawSamples.h"

using namespace rawtest;

using RafTest = RawParserTest;

TEST_F(RafTest, SizesFromTheHeaderAndReadsTheExif)
{
    // Both header generations (JPEG at 148 and at 108) in both EXIF byte orders.
    for (bool big : {false, true}) {
        for (uint32_t j : {148u, 108u}) {
            RafSample s = MakeRaf(big, j);
            Plant(s.b.Vec());
            FoundFileInfo info;
            ASSERT_TRUE(Run(&RawFileSys::GetRafSize, info)) << big << j;
            EXPECT_EQ(info.Size, s.size);
            EXPECT_EQ(info.EmbeddedImageOffset[0], s.jpegOff);
            EXPECT_EQ(info.EmbeddedImageLength[0], s.jpegLen);
            EXPECT_EQ(info.EmbeddedImageOffset[1], s.thumbOff);
            EXPECT_EQ(info.EmbeddedImageLength[1], s.thumbLen);
            EXPECT_EQ(info.InfoText, QByteArray("20140304141516"));
            EXPECT_EQ(Text(), QStringLiteral("(Mar 04, 2014 02-15 PM)FUJIFILM X-T1")) << Text().toStdString();
        }
    }
}

TEST_F(RafTest, PreviewOnlyReadsNoTexts)
{
    RafSample s = MakeRaf(false);
    Plant(s.b.Vec());
    FoundFileInfo info;
    ASSERT_TRUE(Run(&RawFileSys::GetRafSize, info, true));
    EXPECT_EQ(info.EmbeddedImageOffset[0], s.jpegOff);
    EXPECT_TRUE(Text().isEmpty());
    EXPECT_TRUE(info.InfoText.isEmpty());
}

TEST_F(RafTest, EdgeCases)
{
    {
        // A preview that ends after the sensor data: the carved file covers it.
        RafSample s = MakeRaf(false);
        s.b.BE32(88, 0xD000);
        Plant(s.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetRafSize, info));
        EXPECT_EQ(info.Size, 148u + 0xD000);
    }
    {
        // A JPEG past the first window is taken where the header says it is.
        RafSample s = MakeRaf(false, 0x800);
        Plant(s.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetRafSize, info));
        EXPECT_EQ(info.InfoText, QByteArray("20140304141516"));
        EXPECT_EQ(info.EmbeddedImageOffset[1], s.thumbOff);
    }
    {
        // No JPEG at all: the header still sizes the file.
        RafSample s = MakeRaf(false, 0x800);
        s.b.Raw(0x800, {0, 0, 0, 0});
        Plant(s.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetRafSize, info));
        EXPECT_EQ(info.Size, s.size);
        EXPECT_TRUE(info.InfoText.isEmpty());
    }
    {
        // Without Make or DateTime the file is still taken; its texts are empty.
        RafSample s = MakeRaf(false);
        s.b.U16(148 + 12 + 8, 0);
        Plant(s.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetRafSize, info));
        EXPECT_TRUE(Text().isEmpty());
    }
    {
        RafSample s = MakeRaf(false);
        s.b.Raw(0, "FUJIFILX");
        Plant(s.b.Vec());
        FoundFileInfo info;
        EXPECT_FALSE(Run(&RawFileSys::GetRafSize, info));
    }
}
