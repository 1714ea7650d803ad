// MPEG program and elementary streams, camcorder transport streams (MTS,
// TOD) and camcorder index files (MOI).
#include "MovieTestSupport.h"
#include "carving/MemoryCarveSink.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"

using namespace movies;

namespace {

Bytes Code(uint8_t code) { return {0, 0, 1, code}; }

Bytes Mpeg1Pack()
{
    Bytes b = Code(0xBA);
    Append(b, {0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91});
    return b;
}

Bytes Mpeg2Pack(uint8_t stuffing)
{
    Bytes b = Code(0xBA);
    Append(b, {0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, uint8_t(0xF8 | stuffing)});
    Append(b, Bytes(stuffing, 0xFF));
    return b;
}

// A system header or packet: start code, 16-bit length, body of filler
// bytes that hold no start code.
Bytes Unit(uint8_t code, uint16_t declared, size_t body)
{
    Bytes b = Code(code);
    PutBe16(b, 4, declared);
    Append(b, Bytes(body, 0xAA));
    return b;
}
Bytes Unit(uint8_t code, uint16_t length) { return Unit(code, length, length); }

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) Append(out, p);
    return out;
}

// Index file header: "V6", size less 2, the recording time, and one value
// stored twice.
Bytes MoiHeader(uint32_t size, uint16_t check218, uint16_t check230)
{
    Bytes b(size, 0);
    Put(b, 0, "V6");
    PutBe32(b, 2, size - 2);
    PutBe16(b, 6, 2010);
    b[8] = 5, b[9] = 7, b[10] = 14, b[11] = 3;
    PutBe16(b, 12, 9500);
    PutBe16(b, 218, check218);
    PutBe16(b, 230, check230);
    return b;
}

}  // namespace

TEST(MpegStreamTest, FfmpegProgramStreamsAreCarvedWhole)
{
    struct Row {
        const char* File;
        Parser Parse;
        uint64_t Slack;  // bytes past the end that the walk may take
    };
    // After the last packet the program-stream walk meets no start code and
    // finds no next packet in the search: the last packet's own length ends
    // the stream, so the carve is the file to the byte.
    const Row rows[] = {
        {"mpeg1.mpg", &RawFileSys::GetMpegSize, 0},
        {"mpeg2.vob", &RawFileSys::GetMpegSize, 0},
        {"mpeg2.vob", &RawFileSys::GetVobSize, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.File);
        Bytes file = Fixtures::Instance().Load(QString::fromLatin1(row.File));
        if (file.empty()) {
            GTEST_SKIP() << "ffmpeg could not make " << row.File;
        }
        Carved c = Carve(file, row.Parse);
        ASSERT_TRUE(c.Recognised);
        EXPECT_EQ(c.Info.Size, file.size() + row.Slack);
        EXPECT_EQ(c.Exact, 1);
    }
}

// A scan examines the last part of every file again, where the packs of a
// program stream start sector after sector: each of them must not pass for a
// stream of its own. Two copies apart are two files; real encoders end the
// stream with a program end code, which ffmpeg leaves out.
TEST(MpegStreamTest, AScanCarvesAProgramStreamAmongZerosOnce)
{
    ASSERT_GT(LoadHeaderRecords(DefaultHeaderRecords()).Loaded, 0);
    struct Row {
        const char* File;
        bool EndCode;
        const char* Type;
    };
    const Row rows[] = {
        {"mpeg2.vob", false, "VOB"},
        {"mpeg2.vob", true, "VOB"},
        {"mpeg1.mpg", false, "MPEG"},
        {"mpeg1.mpg", true, "MPEG"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.File) + (row.EndCode ? " with end code" : ""));
        Bytes file = Fixtures::Instance().Load(QString::fromLatin1(row.File));
        if (file.empty()) {
            GTEST_SKIP() << "ffmpeg could not make " << row.File;
        }
        if (row.EndCode) Append(file, Code(0xB9));
        const uint64_t fileSectors = (file.size() + 511) / 512;
        const uint64_t first = 64, second = first + fileSectors + 300;
        Bytes image((second + fileSectors + 600) * 512, 0);
        std::copy(file.begin(), file.end(), image.begin() + static_cast<std::ptrdiff_t>(first * 512));
        std::copy(file.begin(), file.end(), image.begin() + static_cast<std::ptrdiff_t>(second * 512));
        const uint64_t sectors = image.size() / 512;
        const std::string path = std::string("/fake/stream-") + row.File + (row.EndCode ? "-end" : "") + ".img";
        SourceCache::Instance().Register(path, std::make_shared<MemorySource>(std::move(image)));

        MemoryCarveSink sink;
        RawFileSys engine;
        engine.Sink = &sink;
        engine.PreviewSetting = [] { return false; };
        engine.CarveSectors(0, sectors, QString::fromStdString(path));
        SourceCache::Instance().Forget(path);

        std::vector<MemoryCarveSink::Item> files;
        for (const auto& it : sink.Items())
            if (!it.IsFolder) files.push_back(it);
        ASSERT_EQ(files.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(files[k].Start, k == 0 ? first : second);
            EXPECT_EQ(files[k].Size, file.size());
            EXPECT_EQ(files[k].TypeLabel, QString::fromLatin1(row.Type));
        }
    }
    FreeHeaderLists();
}

TEST(MpegStreamTest, ProgramStreamUnits)
{
    struct Case {
        const char* Name;
        Parser Parse;
        Bytes File;
        bool Recognised;
        uint64_t Size;  // 0: the whole file
    };
    const Bytes sys = Unit(0xBB, 12);
    const Case cases[] = {
        {"pack, system header, packets, end code", &RawFileSys::GetMpegSize,
         Cat({Mpeg1Pack(), sys, Unit(0xE0, 200), Unit(0xC0, 50), Mpeg1Pack(), Unit(0xE0, 30), Code(0xB9)}), true, 0},
        {"no system header, no end code", &RawFileSys::GetMpegSize, Cat({Mpeg1Pack(), Unit(0xE0, 200), Unit(0xC0, 50)}),
         false, 0},
        {"length field into the next packet", &RawFileSys::GetMpegSize,
         Cat({Mpeg1Pack(), sys, Unit(0xE0, 100, 60), Unit(0xE0, 40), Code(0xB9)}), true, 0},
        {"MPEG-2 packs with stuffing", &RawFileSys::GetMpegSize,
         Cat({Mpeg2Pack(3), sys, Unit(0xE0, 100), Mpeg2Pack(0), Unit(0xC0, 20), Code(0xB9)}), true, 0},
        {"VOB: two packs, a packet of 65535", &RawFileSys::GetVobSize,
         Cat({Mpeg2Pack(0), Mpeg2Pack(0), Unit(0xE0, 0xFFFF), Code(0xB9)}), true, 0},
        {"VOB: stuffed pack", &RawFileSys::GetVobSize, Cat({Mpeg2Pack(5), Unit(0xBB, 12), Unit(0xE0, 300)}), true, 0},
        {"VOB: pack alone", &RawFileSys::GetVobSize, Cat({Mpeg2Pack(0), Code(0xB9)}), false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        Carved c = Carve(k.File, k.Parse);
        ASSERT_EQ(c.Recognised, k.Recognised);
        if (!k.Recognised) continue;
        EXPECT_EQ(c.Info.Size, k.Size ? k.Size : k.File.size());
        EXPECT_EQ(c.Exact, 1);
    }
}

TEST(MpegStreamTest, ElementaryStreamEndsAtItsSequenceEnd)
{
    Bytes es = Fixtures::Instance().Load(QStringLiteral("video.m1v"));
    if (es.empty()) {
        GTEST_SKIP() << "ffmpeg could not make video.m1v";
    }
    // ffmpeg leaves out the end code that encoders write.
    Carved c = Carve(es, &RawFileSys::GetMpegSize);
    ASSERT_TRUE(c.Recognised);
    EXPECT_EQ(c.Info.Size, 0u);
    Bytes ended = es;
    Append(ended, Code(0xB7));
    // A second sequence right after the end code belongs to the file.
    Bytes twice = ended;
    Append(twice, ended);
    for (const Bytes* f : {&ended, &twice}) {
        c = Carve(*f, &RawFileSys::GetMpegSize);
        ASSERT_TRUE(c.Recognised);
        EXPECT_EQ(c.Info.Size, f->size());
        EXPECT_EQ(c.Exact, 0);
    }
}

TEST(MpegStreamTest, TransportStreamPackets)
{
    Bytes ts = Fixtures::Instance().Load(QStringLiteral("stream.m2ts"));
    if (ts.empty()) {
        GTEST_SKIP() << "ffmpeg could not make stream.m2ts";
    }
    ASSERT_EQ(ts.size() % 192, 0u);
    const size_t packets = ts.size() / 192;
    auto withTag = [&](const char* tag) {
        Bytes b = ts;
        Put(b, 215, tag);
        return b;
    };
    auto setTimes = [](Bytes b, uint32_t first, uint32_t step, size_t from = 0) {
        for (size_t k = from; k * 192 < b.size(); ++k)
            PutBe32(b, k * 192, (first + uint32_t(k - from) * step) & 0x3FFFFFFF);
        return b;
    };
    const Bytes mts = withTag("HDMV");
    struct Case {
        const char* Name;
        Parser Parse;
        Bytes File;
        bool Recognised;
        uint64_t Size;
    };
    const Case cases[] = {
        {"MTS", &RawFileSys::GetMtsSize, mts, true, ts.size()},
        {"MTS, HDPR", &RawFileSys::GetMtsSize, withTag("HDPR"), true, ts.size()},
        // The 30-bit arrival clock wraps in the middle of the file.
        {"MTS, clock wrap", &RawFileSys::GetMtsSize, setTimes(mts, 0x40000000 - 4147 * 100, 4147), true, ts.size()},
        // A recording that starts anew at packet 8 (a sector boundary) or
        // at packet 11 (inside a sector): the file ends before it.
        {"MTS, new recording at 8", &RawFileSys::GetMtsSize, setTimes(mts, 0x100, 10, 8), true, 8 * 192},
        {"MTS, new recording at 11", &RawFileSys::GetMtsSize, setTimes(mts, 0x100, 10, 11), true, 11 * 192},
        {"TOD", &RawFileSys::GetTodSize, withTag("TSHV"), true, ts.size()},
        {"TOD, SDVC", &RawFileSys::GetTodSize, withTag("SDVC"), true, ts.size()},
        {"MTS tag given to TOD", &RawFileSys::GetTodSize, mts, false, 0},
        {"TOD tag given to MTS", &RawFileSys::GetMtsSize, withTag("SDVS"), false, 0},
    };
    ASSERT_GT(packets, 100u);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        Carved c = Carve(k.File, k.Parse);
        ASSERT_EQ(c.Recognised, k.Recognised);
        if (!k.Recognised) continue;
        EXPECT_EQ(c.Info.Size, k.Size);
        EXPECT_EQ(c.Exact, 1);
    }
    Bytes noSync = mts;
    noSync[5] = 0x00;
    EXPECT_FALSE(Carve(noSync, &RawFileSys::GetMtsSize).Recognised);
    noSync = withTag("TSHV");
    noSync[4] = 0x46;
    EXPECT_FALSE(Carve(noSync, &RawFileSys::GetTodSize).Recognised);
}

TEST(MpegStreamTest, MoiHeader)
{
    Carved c = Carve(MoiHeader(600, 0x1234, 0x1234), &RawFileSys::GetMoiSize);
    ASSERT_TRUE(c.Recognised);
    EXPECT_EQ(c.Info.Size, 600u);
    EXPECT_EQ(c.Info.InfoText, QByteArray("2010050714039"));
    EXPECT_EQ(c.InfoText, QStringLiteral("(May 07, 2010 02-03 PM)"));
    EXPECT_FALSE(Carve(MoiHeader(600, 0x1234, 0x1235), &RawFileSys::GetMoiSize).Recognised);
}
