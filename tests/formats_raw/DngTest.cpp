/*
 * Tests the DNG parser on samples from MakeDng, which return the expected size and preview
 * positions along with the bytes. One table varies byte order, strips or tiles, the type of the
 * crop size and the place of the previews. The second test covers a file without its DNG version
 * and the run for a preview only.
 */
#include "RawSamples.h"

using namespace rawtest;

using DngTest = RawParserTest;

TEST_F(DngTest, SizeAndPreviews)
{
    struct Case {
        DngOptions o;
        // Appended to the date and camera name. Only the tiled samples with a LONG or RATIONAL
        // crop size expect dimensions.
        const char* dims;
        const char* what;
    } cases[] = {
        {{}, "", "one strip; strip files show no crop size"},
        {{true}, "", "big-endian"},
        {{false, 1, false, {0x4000, 0xC000, 0x14000, 0x1C000}, {0x8000, 0x8000, 0x8000, 0x8000}}, "", "four strips"},
        {{false, 1, true}, "(4368x2912)", "tiles, LONG crop size"},
        {{false, 1, true, {}, {}, kRational}, "(4368x2912)", "tiles, RATIONAL crop size"},
        {{false, 1, true, {}, {}, kShort}, "", "tiles, SHORT crop size"},
        {{false, 2}, "", "preview SubIFD behind the raw data"},
        {{false, 1, false, {0x4000}, {0x20000}, kLong, 2}, "", "maker-note JPEG at 0x0004"},
        {{false, 1, false, {0x4000}, {0x20000}, kLong, 0, false}, "", "no XMP, no maker-note preview"},
    };
    for (const Case& c : cases) {
        DngSample s = MakeDng(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetDngSize, info)) << c.what;
        EXPECT_EQ(info.Size, s.size) << c.what;
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff) << c.what;
        // When no preview is expected the offset is 0 and the length is that of the whole file, so
        // the file stands in as its own preview.
        EXPECT_EQ(info.EmbeddedImageLength[0], s.previewOff ? s.previewLen : uint32_t(s.size)) << c.what;
        EXPECT_EQ(info.EmbeddedImageOffset[1], s.secondOff) << c.what;
        EXPECT_EQ(info.EmbeddedImageLength[1], s.secondLen) << c.what;
        EXPECT_EQ(Text(), QStringLiteral("(Jan 02, 2011 03-04 AM)Canon EOS 5D") + QLatin1String(c.dims)) << c.what;
    }
}

TEST_F(DngTest, RecognitionAndPreviewOnly)
{
    {
        DngOptions o;
        // Nothing else changes, so the refusal must come from the missing version.
        o.dngVersion = false;
        Plant(MakeDng(o).t.b.Vec());
        FoundFileInfo info;
        EXPECT_FALSE(Run(&RawFileSys::GetDngSize, info));
    }
    {
        // PreviewOnly: the preview strip, but no growth to it and no maker-note preview.
        DngOptions o;
        // Two SubIFDs put the preview behind the raw data. Only then does its end lie past the
        // rest of the file, which lets the size check below tell whether the parser grew the file
        // to include it.
        o.subIfds = 2;
        DngSample s = MakeDng(o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetDngSize, info, true));
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff);
        EXPECT_LT(info.Size, s.previewOff + s.previewLen);  // not grown to the preview
        EXPECT_EQ(info.EmbeddedImageLength[1], 0u);
    }
}
