#include "RawSamples.h"

using namespace rawtest;

using Cr2Test = RawParserTest;

TEST_F(Cr2Test, SizeRules)
{
    struct Case {
        Cr2Options o;
        const char* what;
    } cases[] = {
        {{}, "strip end"},
        {{0x10, 0x1A000, 0x3000, 0, false}, "trailing block behind the strip"},
        {{0x10, 0, 0, 0x500, false}, "Canon trailer"},
        {{0x10, 0x1A000, 0x3000, 0x500, false}, "block and trailer"},
    };
    for (const Case& c : cases) {
        Cr2Sample s = MakeCr2(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetCr2Size, info)) << c.what;
        EXPECT_EQ(info.Size, s.size) << c.what;
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff);
        EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen);
        EXPECT_EQ(info.EmbeddedImageOffset[1], s.thumbOff);
        EXPECT_EQ(info.EmbeddedImageLength[1], s.thumbLen);
        EXPECT_EQ(info.InfoText, QByteArray("20101112131415"));
        EXPECT_EQ(Text(), QStringLiteral("(Nov 12, 2010 01-14 PM)Canon EOS 5D Mark II(5616x3744)"));
    }
}

TEST_F(Cr2Test, ShortPaths)
{
    {
        // PreviewOnly: IFD0's preview, no size; DateTime follows the strip
        // entries, so no text at all.
        Cr2Sample s = MakeCr2();
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetCr2Size, info, true));
        EXPECT_EQ(info.Size, 0u);
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff);
        EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen);
        EXPECT_TRUE(Text().isEmpty());
    }
    {
        // DNGVersion in IFD0: recognised, the date part only.
        Cr2Options o;
        o.dng = true;
        Plant(MakeCr2(o).t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetCr2Size, info));
        EXPECT_EQ(Text(), QStringLiteral("(Nov 12, 2010 01-14 PM)"));
    }
    {
        // IFD0 beyond the first three sectors: recognised, and still carved to
        // the end of its TIFF structure rather than dropped with size 0.
        Cr2Options o;
        o.ifd0 = 0x700;
        Cr2Sample s = MakeCr2(o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetCr2Size, info));
        EXPECT_EQ(info.Size, s.size);
        EXPECT_TRUE(Text().isEmpty());
    }
    {
        Cr2Sample s = MakeCr2();
        s.t.b.U8(9, 'X');
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        EXPECT_FALSE(Run(&RawFileSys::GetCr2Size, info));
    }
}
