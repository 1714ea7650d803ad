/*
 * Builds Kodak and MOS samples in memory and checks what RawFileSys reads from them: the size, the
 * embedded image and the text. Each check plants a sample at sector 16 between random bytes and
 * then runs one parser on it. Plant has to come first, because Run fetches the source by its path
 * on every call. A fresh FoundFileInfo per table row keeps one row's results out of the next.
 */
#include "RawSamples.h"

using namespace rawtest;

using KodakTest = RawParserTest;
using MosTest = RawParserTest;

TEST_F(KodakTest, PreviewEndSize)
{
    Plant(MakeKodakPreview().b.Vec());
    FoundFileInfo info;
    ASSERT_TRUE(Run(&RawFileSys::GetKodakPreviewEndSize, info));
    EXPECT_EQ(info.Size, 0x7000u);
    EXPECT_EQ(info.EmbeddedImageOffset[0], 0u);
    EXPECT_EQ(info.EmbeddedImageLength[0], 0u);
    EXPECT_TRUE(Text().isEmpty());
    for (auto model : {"NIKON", "KODAKX"}) {
        Plant(MakeKodakPreview(model, true).b.Vec());
        EXPECT_FALSE(Run(&RawFileSys::GetKodakPreviewEndSize, info)) << model;
    }
    // A Model text past the ten-sector window.
    TiffBuilder t = MakeKodakPreview();
    // The sum leads to 0x3A: the IFD at 0x30, 2 bytes of entry count, then 8 bytes of tag, type
    // and count in the first entry. The new offset 5116 lies four bytes before the window's end at
    // 5120, so the text starts inside and runs out of it.
    t.b.U32(0x10 + 0x20 + 2 + 8, 10 * 512 - 4);  // the Model entry's offset
    Plant(t.b.Vec());
    EXPECT_FALSE(Run(&RawFileSys::GetKodakPreviewEndSize, info));
}

TEST_F(KodakTest, RawSizeByVariant)
{
    // The variant decides which models pass: the same DC25 sample is taken with variant 1 and
    // refused with variant 3.
    struct Case {
        const char* maker;
        const char* model;
        unsigned subIfds;
        int variant;
        bool accepted;
    } cases[] = {
        {"KODAK", "DCS Pro 14N", 1, 2, true},  // maker text six bytes before the model
        {"KODAK", "KODAK DC25", 1, 1, true},      {"KODAK", "KODAK DC25", 1, 3, false},
        {"EASTMAN", "Kodak DCS720X", 1, 3, true}, {"NIKON", "DCS Pro 14N", 1, 2, false},  // no Kodak maker text
        {"KODAK", "DCS Pro SLR/n", 3, 2, true},  // three SubIFDs: the third's strip, plus one byte
    };
    for (const Case& c : cases) {
        KodakRawSample s = MakeKodakRaw(c.maker, c.model, c.subIfds);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_EQ(Run(&RawFileSys::GetKodakRawSize, info, false, c.variant), c.accepted) << c.model << " " << c.variant;
        if (!c.accepted) continue;
        EXPECT_EQ(info.Size, s.size) << c.model;
        // The embedded image spans the whole file, so its length equals the size.
        EXPECT_EQ(info.EmbeddedImageLength[0], uint32_t(s.size));
    }
    // Strip tags missing after the model check passed.
    Plant(MakeKodakRaw("KODAK", "DCS Pro 14N", 1, false).t.b.Vec());
    FoundFileInfo info;
    EXPECT_FALSE(Run(&RawFileSys::GetKodakRawSize, info, false, 2));
}

TEST_F(MosTest, SizePreviewAndBlocks)
{
    struct Case {
        MosOptions o;
        const char* what;
    } cases[] = {
        {{}, "one tile"},
        {{true, 4}, "four tiles: the last tile ends the file"},
        {{true, 1, "camera_profile", false}, "third block without a JPEG"},
        {{false}, "little-endian"},
    };
    for (const Case& c : cases) {
        MosSample s = MakeMos(c.o);
        Plant(s.t.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetMosSize, info)) << c.what;
        EXPECT_EQ(info.Size, s.size) << c.what;
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff) << c.what;
        EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen) << c.what;
        // SHORT dimensions are read as 16-bit numbers.
        EXPECT_EQ(Text(), QStringLiteral("(4080x5440)")) << c.what;
        EXPECT_TRUE(info.InfoText.isEmpty());
    }
    MosOptions bad;
    // Only the last letter differs, so a match on the first letters is not enough.
    bad.profile = "camera_profilX";
    Plant(MakeMos(bad).t.b.Vec());
    FoundFileInfo info;
    EXPECT_FALSE(Run(&RawFileSys::GetMosSize, info));
}
