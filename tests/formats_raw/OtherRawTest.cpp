#include "RawSamples.h"

using namespace rawtest;

using ErfTest = RawParserTest;
using PanasonicTest = RawParserTest;
using SrfTest = RawParserTest;
using MefTest = RawParserTest;

TEST_F(ErfTest, RecognitionAndSize)
{
    struct Case {
        ErfOptions o;
        bool accepted;
        const char* text;
    } cases[] = {
        {{}, true, "(Jul 08, 2006 09-10 AM)EPSON DSC Picture R-D1"},
        {{true}, true, "(Jul 08, 2006 09-10 AM)EPSON DSC Picture R-D1"},
        // Without the maker-note preview the strips still size the file.
        {{false, "EPSON DSC Picture", true, "R-D1", false}, true, "(Jul 08, 2006 09-10 AM)EPSON DSC Picture R-D1"},
        {{false, "EPSON DSC Picture", false, "EPSON R-D1"}, true, "(Jul 08, 2006 09-10 AM)EPSON R-D1"},
        {{false, "EPSON DSC Picture", false, "R-D1"}, false, ""},
        {{false, "EPSON" + std::string(130, ' ')}, false, ""},
    };
    for (const Case& c : cases) {
        ErfSample s = MakeErf(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_EQ(Run(&RawFileSys::GetErfSize, info), c.accepted) << c.text;
        if (!c.accepted) continue;
        EXPECT_EQ(info.Size, s.size) << c.text;
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff);
        EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen);
        EXPECT_EQ(Text(), QString::fromLatin1(c.text));
    }
}

TEST_F(PanasonicTest, SizeThumbnailAndExactFlag)
{
    struct Case {
        PanasonicOptions o;
        const char* what;
    } cases[] = {{{}, "EXIF thumbnail"}, {{true, false}, "preview without IFD1"}, {{false}, "no preview"}};
    for (const Case& c : cases) {
        PanasonicSample s = MakePanasonic(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        uint8_t exact = 0;
        ASSERT_TRUE(Run(&RawFileSys::GetPanasonicRawSize, info, false, 0, &exact)) << c.what;
        EXPECT_EQ(exact, 1);
        EXPECT_EQ(info.Size, s.size) << c.what;
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.embOff) << c.what;
        EXPECT_EQ(info.EmbeddedImageLength[0], s.embLen) << c.what;
        EXPECT_EQ(Text(), QStringLiteral("(Apr 05, 2011 06-07 AM)Panasonic DMC-GH2(4608x3456)")) << c.what;
    }
    {
        // IFD0 out of reach: still the file's own, with size 0.
        PanasonicSample s = MakePanasonic();
        s.t.b.U32(4, 0x7FFFFFF0);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        uint8_t exact = 0;
        EXPECT_TRUE(Run(&RawFileSys::GetPanasonicRawSize, info, false, 0, &exact));
        EXPECT_EQ(info.Size, 0u);
        EXPECT_EQ(exact, 1);
    }
    PanasonicSample s = MakePanasonic();
    s.t.b.Raw(0, "II*\0");
    Plant(s.t.b.Vec());
    FoundFileInfo info;
    EXPECT_FALSE(Run(&RawFileSys::GetPanasonicRawSize, info));
}

TEST_F(SrfTest, Recognition)
{
    struct Case {
        SrfOptions o;
        bool accepted;
    } cases[] = {
        {{}, true},
        {{"DSC-F828"}, true},
        {{"DSC-R1 extra"}, true},
        {{"DSLR-A100"}, false},
        {{"DSC-R1", true}, false},         // big-endian
        {{"DSC-R1", false, true}, false},  // SubIFDs
        {{"DSC-R1", false, false, true}, false},
        // No maker note: no size from it, but the strip still sizes the file.
        {{"DSC-R1", false, false, false, false}, true},
    };
    for (const Case& c : cases) {
        SrfSample s = MakeSrf(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_EQ(Run(&RawFileSys::GetSonySrfSize, info), c.accepted) << c.o.model;
        if (!c.accepted) continue;
        EXPECT_EQ(info.Size, s.size);
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff);
        EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen);
        EXPECT_EQ(Text(), QStringLiteral("(Jan 02, 2006 03-04 AM)SONY ") + QString::fromStdString(c.o.model) +
                              QStringLiteral("(3888x2592)"));
    }
}

TEST_F(MefTest, SizeFromTheFirstSubIfd)
{
    struct Case {
        MefOptions o;
        const char* what;
    } cases[] = {
        {{}, "list of SubIFDs"},
        {{true, 1}, "one SubIFD named by the value itself"},
        {{true, 2, true}, "StripByteCounts before StripOffsets"},
        {{true, 2, false, 3}, "three strips"},
    };
    for (const Case& c : cases) {
        MefSample s = MakeMef(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetMefSize, info)) << c.what;
        EXPECT_EQ(info.Size, s.size) << c.what;
        EXPECT_EQ(info.EmbeddedImageLength[0], uint32_t(s.size));
        EXPECT_EQ(Text(), QStringLiteral("(Oct 11, 2005 12-13 PM)Mamiya ZD(4000x5344)")) << c.what;
    }
    MefOptions le;
    le.big = false;
    Plant(MakeMef(le).t.b.Vec());
    FoundFileInfo info;
    EXPECT_FALSE(Run(&RawFileSys::GetMefSize, info));
}
