/*
 * Checks how the NEF parser sizes a Nikon file from its raw strips, which previews and texts it
 * reports, and which Nikon files it refuses. NikonOptions describes a sample, MakeNikon builds it
 * and notes the expected offsets and sizes, and Plant and Run put it before the parser. Refused
 * samples differ from an accepted one in a single option.
 */
#include "RawSamples.h"

using namespace rawtest;

using NefTest = RawParserTest;

TEST_F(NefTest, SizesFromTheRawSubIfd)
{
    // The strips of every row reach 0x14000, for example 0x4000 + 0x10000 or 0x10000 + 0x4000. In
    // the last row the strip listed last ends at 0x8000, so a size taken from it would cut the
    // file short.
    struct Case {
        unsigned subIfds;
        std::vector<uint32_t> offsets, counts;
        const char* dims;
    } cases[] = {
        {1, {0x4000}, {0x10000}, "(4288x2848)"},
        {2, {0x4000}, {0x10000}, "(4288x2848)"},
        {3, {0x4000}, {0x10000}, ""},  // the third form shows no pixel size
        {1, {0x4000, 0x8000, 0xC000, 0x10000}, {0x4000, 0x4000, 0x4000, 0x4000}, "(4288x2848)"},
        // Strips out of order: the file still ends where the farthest strip ends.
        {1, {0x10000, 0x4000}, {0x4000, 0x4000}, "(4288x2848)"},
    };
    for (const Case& c : cases) {
        NikonOptions o;
        o.subIfds = c.subIfds;
        o.stripOffsets = c.offsets;
        o.stripCounts = c.counts;
        NikonSample s = MakeNikon(o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetNefSize, info)) << c.subIfds;
        EXPECT_EQ(info.Size, s.size) << c.subIfds << " " << c.offsets.size();
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff);
        EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen);
        EXPECT_EQ(info.EmbeddedImageOffset[1], s.secondOff);
        EXPECT_EQ(info.EmbeddedImageLength[1], s.secondLen);
        // The date is given twice: as bare 24-hour digits here, and in the text below with 14:15
        // turned into 02-15 PM.
        EXPECT_EQ(info.InfoText, QByteArray("20090304141516"));
        EXPECT_EQ(Text(), QStringLiteral("(Mar 04, 2009 02-15 PM)NIKON CORPORATION NIKON D90") + QLatin1String(c.dims));
    }
}

TEST_F(NefTest, RecognitionAndPreviewOnly)
{
    {
        NikonOptions o;
        // The quality text alone decides here; make, model and strips stay as in the accepted
        // sample.
        o.quality = "FINE   ";
        Plant(MakeNikon(o).t.b.Vec());
        FoundFileInfo info;
        EXPECT_FALSE(Run(&RawFileSys::GetNefSize, info));
    }
    {
        NikonOptions o;
        o.dng = true;
        Plant(MakeNikon(o).t.b.Vec());
        FoundFileInfo info;
        EXPECT_FALSE(Run(&RawFileSys::GetNefSize, info));
    }
    {
        NikonOptions o;
        NikonSample s = MakeNikon(o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetNefSize, info, true));
        // A preview-only run succeeds without a size, and the text then lacks the pixel size too.
        EXPECT_EQ(info.Size, 0u);
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff);
        EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen);
        EXPECT_EQ(Text(), QStringLiteral("(Mar 04, 2009 02-15 PM)NIKON CORPORATION NIKON D90"));
    }
    {
        // A Make over 128 bytes is left out; the Model starts the text.
        NikonOptions o;
        o.make = std::string(130, 'N');
        Plant(MakeNikon(o).t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetNefSize, info));
        EXPECT_EQ(Text(), QStringLiteral("(Mar 04, 2009 02-15 PM)NIKON D90(4288x2848)"));
    }
    {
        // Little-endian works alike.
        NikonOptions o;
        o.big = false;
        NikonSample s = MakeNikon(o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetNefSize, info));
        EXPECT_EQ(info.Size, s.size);
    }
}
