#include "RawSamples.h"

using namespace rawtest;

using X3fTest = RawParserTest;

TEST_F(X3fTest, SizesToTheBackPointerForAnyDirectoryLength)
{
    // Five entries is the common case; other counts must not cut the file short.
    for (unsigned n : {5u, 2u, 3u, 8u}) {
        X3fSample s = MakeX3f(n);
        Plant(s.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetX3fSize, info)) << n;
        EXPECT_EQ(info.Size, s.size) << n;
        EXPECT_EQ(info.EmbeddedImageOffset[0], s.previewOff);
        EXPECT_EQ(info.EmbeddedImageLength[0], s.previewLen);
        EXPECT_EQ(info.EmbeddedImageOffset[1], s.secondOff);
        EXPECT_EQ(info.EmbeddedImageLength[1], s.secondLen);
        EXPECT_EQ(info.InfoText, QByteArray("20080102030405"));
        EXPECT_EQ(Text(), QStringLiteral("(Jan 02, 2008 03-04 AM)SIGMA SD14(640x480)"));
    }
}

TEST_F(X3fTest, EdgeCases)
{
    {
        // DNGVersion in the preview's EXIF: the maker note is not read.
        X3fSample s = MakeX3f(5, true);
        Plant(s.b.Vec());
        FoundFileInfo info;
        ASSERT_TRUE(Run(&RawFileSys::GetX3fSize, info));
        EXPECT_EQ(info.EmbeddedImageLength[1], 0u);
        EXPECT_TRUE(Text().contains(QStringLiteral("SIGMA SD14")));
    }
    {
        // No directory within the window: recognised with size 0.
        X3fSample s = MakeX3f();
        s.b.Raw(s.size - 16 - 60, "SECx");
        Plant(s.b.Vec());
        FoundFileInfo info;
        EXPECT_TRUE(Run(&RawFileSys::GetX3fSize, info));
        EXPECT_EQ(info.Size, 0u);
    }
    {
        X3fSample s = MakeX3f();
        s.b.Raw(0, "FOVa");
        Plant(s.b.Vec());
        FoundFileInfo info;
        EXPECT_FALSE(Run(&RawFileSys::GetX3fSize, info));
    }
}
