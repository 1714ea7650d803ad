// Raw DV: frames of 120000 (525 lines) or 144000 bytes (625 lines) from
// header block to header block.
#include "MovieTestSupport.h"

using namespace movies;

namespace {

// A stream of frames whose first 4 bytes are header and the rest filler.
Bytes Frames(size_t count, size_t frameSize, std::initializer_list<uint8_t> header)
{
    Bytes b(count * frameSize, 0x55);
    for (size_t k = 0; k < count; ++k) std::copy(header.begin(), header.end(), b.begin() + k * frameSize);
    return b;
}

}  // namespace

TEST(DvTest, FramesAreCountedToTheStreamEnd)
{
    for (const char* name : {"pal.dv", "ntsc.dv"}) {
        SCOPED_TRACE(name);
        Bytes file = Fixtures::Instance().Load(QString::fromLatin1(name));
        if (file.empty()) {
            GTEST_SKIP() << "ffmpeg could not make " << name;
        }
        Carved c = Carve(file, &RawFileSys::GetDvSize, 0, 200000);
        ASSERT_TRUE(c.Recognised);
        EXPECT_EQ(c.Info.Size, file.size());
        EXPECT_EQ(c.Exact, 1);
    }

    struct Case {
        const char* Name;
        Bytes File;
        bool Recognised;
    };
    const Case cases[] = {
        {"three 525-line frames", Frames(3, 120000, {0x1F, 0x07, 0x00, 0x3F}), true},
        {"three 625-line frames", Frames(3, 144000, {0x1F, 0x07, 0x00, 0xBF}), true},
        {"second header form", Frames(2, 120000, {0x1F, 0x07, 0x00, 0x80}), true},
        // The line flag is set, but the frames are 120000 bytes apart.
        {"flag and spacing disagree", Frames(3, 120000, {0x1F, 0x07, 0x00, 0xBF}), true},
        {"one frame", Frames(1, 120000, {0x1F, 0x07, 0x00, 0x3F}), false},
        {"no header", Frames(3, 120000, {0x1F, 0x06, 0x00, 0x3F}), false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        // Zeros after the stream, as on a wiped disk.
        Bytes file = k.File;
        Append(file, Bytes(150000, 0));
        Carved c = Carve(file, &RawFileSys::GetDvSize, 0, 0);
        ASSERT_EQ(c.Recognised, k.Recognised);
        if (k.Recognised) {
            EXPECT_EQ(c.Info.Size, k.File.size());
        }
    }
}
