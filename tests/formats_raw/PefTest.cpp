/*
 * Checks the PEF parser on Pentax samples whose last data is a JPEG, a maker-note preview or the
 * raw strip. The size has to reach the farthest of them, whichever it is. MakePef records the
 * expected places for the comparison.
 */
#include "RawSamples.h"

using namespace rawtest;

using PefTest = RawParserTest;

TEST_F(PefTest, SizesToTheEndOfWhatTheFileHolds)
{
    struct Case {
        PefOptions o;
        const char* what;
    } cases[] = {
        {{}, "IFD2 JPEG ends the file"},
        // A maker-note preview behind the IFD2 JPEG is not cut off.
        {{true, true, 0x20000}, "maker-note preview further on"},
        // Without IFD2 the raw strip still sizes the file.
        {{true, false}, "no IFD2"},
    };
    for (const Case& c : cases) {
        PefSample s = MakePef(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetPefSize, info)) << c.what;
        EXPECT_EQ(info.Size, s.size) << c.what;
        // The first slot belongs to the IFD2 JPEG and the second to the maker-note preview,
        // wherever they lie in the file.
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.jpegOff) << c.what;
        EXPECT_EQ(info.EmbeddedImageLength[0], s.jpegLen) << c.what;
        EXPECT_EQ(info.EmbeddedImageOffset[1], s.makerOff) << c.what;
        EXPECT_EQ(info.EmbeddedImageLength[1], s.makerLen) << c.what;
        EXPECT_EQ(Text(), QStringLiteral("(Aug 09, 2007 10-11 AM)PENTAX Corporation  PENTAX K10D(3872x2592)"));
    }
}

TEST_F(PefTest, Recognition)
{
    {
        PefSample s = MakePef();
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetPefSize, info, true));
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.jpegOff);
        EXPECT_EQ(info.EmbeddedImageLength[1], 0u);  // the EXIF IFD is not read
    }
    // Each round changes one option, the byte order or the make, so either alone is enough for a
    // refusal.
    for (int variant = 0; variant < 2; ++variant) {
        PefOptions o;
        if (variant == 0) o.big = false;  // "II*\0" is no PEF
        if (variant == 1) o.make = "OLYMPUS";
        Plant(MakePef(o).t.b.Vec());
        FoundFileInfo info;
        EXPECT_FALSE(Run(&RawFileSys::GetPefSize, info)) << variant;
    }
}
