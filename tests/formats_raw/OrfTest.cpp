/*
 * Checks the ORF parser against Olympus samples in both byte orders, with one or two strips and
 * with the preview in different places. MakeOrf notes where it put things, and the parser's
 * answers are compared with that. The recognition cases then alter the make or set the DNG option.
 */
#include "RawSamples.h"

using namespace rawtest;

using OrfTest = RawParserTest;

TEST_F(OrfTest, SizesFromTheStripsAndFindsThePreviews)
{
    // Both strip layouts end at 0x14000: 0x4000 + 0x10000 for one strip, 0x8000 + 0xC000 for two.
    struct Case {
        OrfOptions o;
        const char* what;
    } cases[] = {
        {{}, "single strip, IFD1 JPEG"},
        {{true}, "big-endian"},
        {{false, "OLYMPUS IMAGING CORP.  ", {0x4000, 0x8000}, {0x4000, 0xC000}}, "two strips"},
        {{false, "OLYMPUS IMAGING CORP.  ", {0x4000, 0x8000}, {0x4000, 0xC000}, true, true, false, true},
         "two strips, SHORT counts"},
        {{false, "OLYMPUS IMAGING CORP.  ", {0x4000}, {0x10000}, false}, "maker-note preview through 0x2010"},
        {{true, "OLYMPUS IMAGING CORP.  ", {0x4000}, {0x10000}, false}, "the same, big-endian"},
        {{false, "OLYMPUS IMAGING CORP.  ", {0x4000}, {0x10000}, true, false}, "maker note without OLYMP"},
    };
    for (const Case& c : cases) {
        OrfSample s = MakeOrf(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetOrfSize, info)) << c.what;
        EXPECT_EQ(info.Size, s.size) << c.what;
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.thumbOff) << c.what;
        EXPECT_EQ(info.EmbeddedImageLength[0], s.thumbLen) << c.what;
        EXPECT_EQ(info.EmbeddedImageOffset[1], s.secondOff) << c.what;
        EXPECT_EQ(info.EmbeddedImageLength[1], s.secondLen) << c.what;
        // Three spaces stand before the model: the make's own two trailing ones, which are kept,
        // and the one that joins the texts.
        EXPECT_EQ(Text(), QStringLiteral("(May 06, 2012 07-08 AM)OLYMPUS IMAGING CORP.   E-M5(4032x3024)")) << c.what;
    }
}

TEST_F(OrfTest, Recognition)
{
    {
        // PreviewOnly with an IFD1 JPEG: the maker note is not read.
        OrfSample s = MakeOrf();
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetOrfSize, info, true));
        EXPECT_EQ(info.EmbeddedImageOffset[0], 0u);
        // The second slot is filled while the first stays at 0, so an empty first slot does not
        // mean there is no preview.
        EXPECT_EQ(info.EmbeddedImageOffset[1], s.secondOff);
    }
    for (int variant = 0; variant < 3; ++variant) {
        OrfOptions o;
        if (variant == 0) o.make = "PENTAX Corporation";
        if (variant == 1) o.make = "";
        if (variant == 2) o.dng = true;
        OrfSample s = MakeOrf(o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        EXPECT_FALSE(Run(&RawFileSys::GetOrfSize, info)) << variant;
    }
}
