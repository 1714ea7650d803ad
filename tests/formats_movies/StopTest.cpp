// A stop request ends every walk at its next test; each parser then reports
// what its rule says of the part walked.
#include "MovieTestSupport.h"

using namespace movies;

TEST(MovieStopTest, StopRequestEndsTheWalks)
{
    Bytes mov = Fixtures::Instance().Load(QStringLiteral("movie.mov"));
    Bytes mp4 = Fixtures::Instance().Load(QStringLiteral("movie.mp4"));
    Bytes dv = Fixtures::Instance().Load(QStringLiteral("ntsc.dv"));
    Bytes ts = Fixtures::Instance().Load(QStringLiteral("stream.m2ts"));
    if (mov.empty() || mp4.empty() || dv.empty() || ts.empty()) {
        GTEST_SKIP() << "ffmpeg fixtures missing";
    }
    Put(ts, 215, "TSHV");
    CarveStop().Request();
    Carved movie = Carve(mov, &RawFileSys::GetMovSize);
    Carved iso = Carve(mp4, &RawFileSys::GetMp4Size, 0);
    Carved frames = Carve(dv, &RawFileSys::GetDvSize);
    Carved tod = Carve(ts, &RawFileSys::GetTodSize);
    CarveStop().Reset();
    // Nothing of the movie was seen.
    EXPECT_FALSE(movie.Recognised);
    // The "ftyp" box alone.
    ASSERT_TRUE(iso.Recognised);
    EXPECT_EQ(iso.Info.Size, uint64_t(mp4[3]));
    EXPECT_FALSE(frames.Recognised);
    ASSERT_TRUE(tod.Recognised);
    EXPECT_EQ(tod.Info.Size, 4u);
}
