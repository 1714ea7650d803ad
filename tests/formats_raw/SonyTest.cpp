/*
 * Checks the ARW and SR2 size parsers of RawFileSys on Sony files built in memory. Each case
 * builds a sample from its options, plants the bytes, runs a parser into a fresh FoundFileInfo and
 * compares the result with the size and offsets that the sample recorded.
 */
#include "RawSamples.h"

using namespace rawtest;

using SonyTest = RawParserTest;

TEST_F(SonyTest, ArwSizeRules)
{
    // The option braces fill SonyOptions in order and omitted ones keep their defaults: model,
    // SubIFDs, EXIF IFD, MLT0, maker-note size, DNGVersion.
    struct Case {
        SonyOptions o;
        const char* dims;
        const char* what;
    } cases[] = {
        {{}, "(3872x2592)", "maker-note chain"},
        {{"DSLR-A700", true, false}, "", "no EXIF IFD: the SubIFD strip"},
        {{"DSLR-A700", true, true, false}, "", "no MLT0: the SubIFD strip"},
        // A maker-note size short of the strip's end does not cut the file.
        {{"DSLR-A700", true, true, true, 0x100}, "(3872x2592)", "short maker-note size"},
    };
    for (const Case& c : cases) {
        SonySample s = MakeSony(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetSonyArwSize, info)) << c.what;
        EXPECT_EQ(info.Size, s.size) << c.what;
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.jpegOff);
        EXPECT_EQ(info.EmbeddedImageLength[0], s.jpegLen);
        EXPECT_EQ(info.EmbeddedImageOffset[1], s.thumbOff);
        EXPECT_EQ(info.EmbeddedImageLength[1], s.thumbLen);
        // Where dims is empty the text must end right after the model.
        EXPECT_EQ(Text(), QStringLiteral("(Feb 03, 2008 04-05 AM)SONY DSLR-A700") + QLatin1String(c.dims)) << c.what;
    }
}

TEST_F(SonyTest, ArwOrSr2ByCamera)
{
    struct Case {
        SonyOptions o;
        bool arw, sr2;
    } cases[] = {
        {{}, true, false},
        {{"DSLR-A700", false}, false, false},  // no SubIFDs: no ARW
        {{"DSC-R1"}, false, true},
        {{"DSC-R1 (mod)"}, false, true},
        {{"DSC-F828"}, false, false},
        {{"DSLR-A700", true, true, true, 0, true}, false, false},  // DNGVersion
        {{"DSC-R1", true, true, true, 0, true}, false, false},
    };
    for (const Case& c : cases) {
        SonySample s = MakeSony(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        EXPECT_EQ(Run(&RawFileSys::GetSonyArwSize, info), c.arw) << c.o.model;
        // A second info keeps results of the ARW run out of the SR2 size check.
        FoundFileInfo info2;
        EXPECT_EQ(Run(&RawFileSys::GetSonySr2Size, info2), c.sr2) << c.o.model;
        if (c.sr2) {
            EXPECT_EQ(info2.Size, s.size);
            EXPECT_TRUE(Text().endsWith(QStringLiteral("(3872x2592)"))) << Text().toStdString();
        }
    }
}
