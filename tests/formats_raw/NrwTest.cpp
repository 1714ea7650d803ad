/*
 * Checks the NRW parser on Nikon samples that share their builder with the NEF tests. NrwOptions
 * gives the accepted form, and the refusal cases change one property of it, so the quality text
 * and the byte order are each tested alone.
 */
#include "RawSamples.h"

using namespace rawtest;

using NrwTest = RawParserTest;

namespace {
// Little-endian, two SubIFDs and the NRW quality text, padded with spaces to seven characters like
// the other quality texts.
NikonOptions NrwOptions()
{
    NikonOptions o;
    o.big = false;
    o.subIfds = 2;
    o.quality = "NRW    ";
    return o;
}
}  // namespace

TEST_F(NrwTest, SizesAndPreviews)
{
    NikonSample s = MakeNikon(NrwOptions());
    Plant(s.t.b.Vec());
    FoundFileInfo info;
    ASSERT_TRUE(Run(&RawFileSys::GetNrwSize, info));
    // The first SubIFD's JPEG ends before the raw strip of the second: the
    // carved file reaches the strip's end.
    EXPECT_EQ(info.Size, s.size);
    EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff);
    EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen);
    EXPECT_EQ(info.EmbeddedImageOffset[1], s.secondOff);
    EXPECT_EQ(info.EmbeddedImageLength[1], s.secondLen);
    EXPECT_EQ(Text(), QStringLiteral("(Mar 04, 2009 02-15 PM)NIKON CORPORATION NIKON D90(4288x2848)"));
}

TEST_F(NrwTest, RecognitionAndPreviewOnly)
{
    {
        NikonSample s = MakeNikon(NrwOptions());
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetNrwSize, info, true));
        // Success with size 0 is the expected result of a preview-only run; the previews are still
        // filled in, but the text has no pixel size.
        EXPECT_EQ(info.Size, 0u);
        EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen);
        EXPECT_EQ(Text(), QStringLiteral("(Mar 04, 2009 02-15 PM)NIKON CORPORATION NIKON D90"));
    }
    {
        NikonOptions o = NrwOptions();
        o.quality = "RAW    ";  // a NEF
        Plant(MakeNikon(o).t.b.Vec());
        FoundFileInfo info;
        EXPECT_FALSE(Run(&RawFileSys::GetNrwSize, info));
    }
    {
        NikonOptions o = NrwOptions();
        o.big = true;  // NRW is little-endian only
        o.quality = "NRW    ";
        Plant(MakeNikon(o).t.b.Vec());
        FoundFileInfo info;
        EXPECT_FALSE(Run(&RawFileSys::GetNrwSize, info));
    }
}
