// ISO base media files: the brand groups of the MP4 parser, the box walks of
// the MP4, F4V, MQV and M4R parsers, and 64-bit box sizes.
#include "MovieTestSupport.h"

using namespace movies;

namespace {

Bytes Ftyp(const std::string& major, std::initializer_list<const char*> compatible)
{
    Bytes body;
    Put(body, 0, major);
    PutBe32(body, 4, 0x200);
    for (const char* c : compatible) Put(body, body.size(), c);
    return Box("ftyp", body);
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) Append(out, p);
    return out;
}

// The top-level boxes of a file: (offset, size, type).
struct TopBox {
    size_t Pos;
    uint32_t Size;
    std::string Type;
};
std::vector<TopBox> TopBoxes(const Bytes& f)
{
    std::vector<TopBox> out;
    for (size_t p = 0; p + 8 <= f.size();) {
        uint32_t s = uint32_t(f[p]) << 24 | uint32_t(f[p + 1]) << 16 | uint32_t(f[p + 2]) << 8 | f[p + 3];
        out.push_back({p, s, std::string(f.begin() + p + 4, f.begin() + p + 8)});
        if (s < 8) break;
        p += s;
    }
    return out;
}

}  // namespace

TEST(IsoBmffTest, FfmpegFilesAreCarvedWholeByTheirBrandGroup)
{
    struct Row {
        const char* File;
        int Group;
    };
    const Row rows[] = {
        {"movie.mp4", 0}, {"movie_faststart.mp4", 0}, {"sound.m4a", 1}, {"movie.3gp", 3}, {"movie.3g2", 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.File);
        Bytes file = Fixtures::Instance().Load(QString::fromLatin1(row.File));
        if (file.empty()) {
            GTEST_SKIP() << "ffmpeg could not make " << row.File;
        }
        for (int group = 0; group <= 5; ++group) {
            Carved c = Carve(file, &RawFileSys::GetMp4Size, group);
            ASSERT_EQ(c.Recognised, group == row.Group) << "group " << group;
            if (c.Recognised) {
                EXPECT_EQ(c.Info.Size, file.size());
            }
            EXPECT_EQ(c.Exact, 0);
        }
    }
    Bytes mov = Fixtures::Instance().Load(QStringLiteral("movie.mov"));
    if (!mov.empty())
        for (int group = 0; group <= 5; ++group) {
            EXPECT_FALSE(Carve(mov, &RawFileSys::GetMp4Size, group).Recognised);
        }

    Bytes f4v = Fixtures::Instance().Load(QStringLiteral("movie.f4v"));
    if (!f4v.empty()) {
        Carved c = Carve(f4v, &RawFileSys::GetF4vSize);
        ASSERT_TRUE(c.Recognised);
        EXPECT_EQ(c.Info.Size, f4v.size());
    }
}

TEST(IsoBmffTest, BrandTableAndWalkEnds)
{
    struct Case {
        const char* Name;
        Bytes File;
        int Group;  // the only group that recognises it, -1 none
        uint64_t Size;
    };
    const Bytes isom = Ftyp("isom", {"isom"});
    const Bytes moov = Box("moov", Bytes(40));
    const Bytes mdat = Box("mdat", RandomBytes(300, 1));
    Bytes zero = Box("free", {});
    PutBe32(zero, 0, 0);
    const Case cases[] = {
        {"isom", Cat({isom, moov, mdat}), 0, isom.size() + moov.size() + mdat.size()},
        {"isom before 3gp4", Cat({Ftyp("3gp4", {"isom", "3gp4"}), mdat}), 0,
         Ftyp("3gp4", {"isom", "3gp4"}).size() + mdat.size()},
        {"M4B", Cat({Ftyp("M4B ", {"M4B "}), mdat}), 5, Ftyp("M4B ", {"M4B "}).size() + mdat.size()},
        {"M4V", Cat({Ftyp("M4V ", {"M4V "}), mdat}), 2, Ftyp("M4V ", {"M4V "}).size() + mdat.size()},
        {"ftyp then no known box", Cat({isom, Box("zzzz", Bytes(50))}), 0, isom.size()},
        {"box of size 0 ends the walk", Cat({isom, moov, zero, mdat}), 0, isom.size() + moov.size()},
        {"unknown brand", Cat({Ftyp("abcd", {"abcd"}), mdat}), -1, 0},
        {"qt brand", Cat({Ftyp("qt  ", {"isom"}), mdat}), -1, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        for (int group = 0; group <= 5; ++group) {
            Carved c = Carve(k.File, &RawFileSys::GetMp4Size, group);
            ASSERT_EQ(c.Recognised, group == k.Group) << "group " << group;
            if (c.Recognised) {
                EXPECT_EQ(c.Info.Size, k.Size);
            }
        }
    }
}

// A 64-bit media box of 4 GiB + 8 KiB: the walk lands after it (the low
// 32 bits alone would end the file 4 GiB early) and passes the movie box.
TEST(IsoBmffTest, SixtyFourBitBoxSizes)
{
    const uint64_t mdatSize = (uint64_t(4) << 30) + 8192;
    Bytes head = Ftyp("isom", {"isom", "mp41"});
    const uint64_t mdatAt = head.size();
    PutBe32(head, mdatAt, 1);
    Put(head, mdatAt + 4, "mdat");
    PutBe32(head, mdatAt + 8, uint32_t(mdatSize >> 32));
    PutBe32(head, mdatAt + 12, uint32_t(mdatSize));
    const Bytes moov = Box("moov", Bytes(100));
    const uint64_t start = kPlantSector * 512, end = start + mdatAt + mdatSize + moov.size();
    for (bool f4v : {false, true}) {
        SCOPED_TRACE(f4v ? "f4v" : "mp4");
        Bytes h = head;
        if (f4v) Put(h, 8, "f4v ");
        auto src = std::make_shared<PlantedSource>(end + 4096);
        src->Plant(start, h);
        src->Plant(start + mdatAt + mdatSize, moov);
        src->Plant(end, RandomBytes(4096, 5));
        Carved c = CarveSource(src, f4v ? &RawFileSys::GetF4vSize : &RawFileSys::GetMp4Size, kPlantSector, 0);
        ASSERT_TRUE(c.Recognised);
        EXPECT_EQ(c.Info.Size, end - start);
    }
}

TEST(IsoBmffTest, MqvAndM4rWalks)
{
    // MQV: a 24-byte "mqt " ftyp, then media and movie boxes, built from the
    // boxes of an ffmpeg movie.
    Bytes mov = Fixtures::Instance().Load(QStringLiteral("movie.mov"));
    Bytes m4a = Fixtures::Instance().Load(QStringLiteral("sound_faststart.m4a"));
    if (mov.empty() || m4a.empty()) {
        GTEST_SKIP() << "ffmpeg fixtures missing";
    }

    Bytes mqv = Ftyp("mqt ", {"mqt ", "qt  "});
    mqv.resize(24);
    PutBe32(mqv, 0, 24);
    Put(mqv, 16, "mqt ");
    for (const auto& b : TopBoxes(mov))
        if (b.Type == "mdat" || b.Type == "moov")
            mqv.insert(mqv.end(), mov.begin() + b.Pos, mov.begin() + b.Pos + b.Size);
    Carved c = Carve(mqv, &RawFileSys::GetMqvSize);
    ASSERT_TRUE(c.Recognised);
    EXPECT_EQ(c.Info.Size, mqv.size());
    // A 32-byte ftyp is not the MQV header.
    Bytes wide = Ftyp("mqt ", {"mqt ", "qt  ", "abcd"});
    Append(wide, Bytes(mqv.begin() + 24, mqv.end()));
    EXPECT_FALSE(Carve(wide, &RawFileSys::GetMqvSize).Recognised);

    // M4R: with a 32-byte ftyp the first track's header ends at 248, where
    // the walk starts; it runs through the track, the movie's user data and
    // the top-level media box. ffmpeg writes 28 bytes: widen it.
    ASSERT_EQ(m4a[3], 28);
    Bytes m4r(m4a.begin(), m4a.begin() + 28);
    m4r[3] = 32;
    Put(m4r, 28, "mp42");
    Append(m4r, Bytes(m4a.begin() + 28, m4a.end()));
    c = Carve(m4r, &RawFileSys::GetM4rSize);
    ASSERT_TRUE(c.Recognised);
    EXPECT_EQ(c.Info.Size, m4r.size());
    // ffmpeg's own 28-byte ftyp puts 248 inside the track's edit box.
    EXPECT_FALSE(Carve(m4a, &RawFileSys::GetM4rSize).Recognised);
}
