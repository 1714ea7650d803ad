/*
 * Tests the size parsers for CAF, AMR, DSS, MIDI, AU, NRA and SND. Small builders write one block
 * of each hand-made format, so every expected size can be worked out by adding up header and block
 * lengths. Most tests also change one detail, to pin down where a parser refuses a file or reports
 * no size.
 */
#include "tests/formats_other/FormatFixture.h"

#include <QFile>

namespace {

class OtherAudioTest : public FormatFixture {};

// The 64-bit length counts the data only, so a chunk takes 12 bytes more than its length says.
QByteArray CafChunk(const char* type, const QByteArray& data)
{
    return QByteArray(type, 4) + Be64(uint64_t(data.size())) + data;
}

TEST_F(OtherAudioTest, CafFromFfmpeg)
{
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    // Every file has a channel layout chunk; the lossless one keeps its packet table after the sound.
    for (const char* codec : {"pcm_s16be", "pcm_alaw", "alac"}) {
        // Needed because ffmpeg won't overwrite a file unasked.
        QFile::remove(FilePath("out.caf"));
        QByteArray file = RunTool(
            "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=duration=0.7", "-c:a", codec, "out.caf"}, "out.caf");
        ASSERT_FALSE(file.isEmpty()) << codec;
        ParseOutcome r = PlantAndParse(&RawFileSys::GetCafSize, file);
        EXPECT_TRUE(r.Recognised) << codec;
        EXPECT_EQ(r.Info.Size, uint64_t(file.size())) << codec;
    }
}

TEST_F(OtherAudioTest, CafChunkWalk)
{
    // 1000 packets holding 441000 frames. The expected text of 10 seconds fits 44100 frames per
    // second, although the desc chunk is all zeros and names no rate.
    QByteArray pakt = Be64(1000) + Be64(441000) + Be32(0) + Be32(0) + QByteArray(8, '\0');
    QByteArray head =
        QByteArray("caff") + Be16(1) + Be16(0) + CafChunk("desc", QByteArray(32, '\0')) + CafChunk("pakt", pakt);
    QByteArray file = head + CafChunk("data", QByteArray(1000000, '\x01'));
    ParseOutcome r = PlantAndParse(&RawFileSys::GetCafSize, file);
    ASSERT_TRUE(r.Recognised);
    // 1000012 is the data chunk with its 12-byte header.
    EXPECT_EQ(r.Info.Size, uint64_t(head.size()) + 1000012);
    EXPECT_EQ(r.InfoText, QStringLiteral("00-00-10"));

    // An unknown chunk type keeps the file recognised but leaves it without a size.
    ParseOutcome unknown = PlantAndParse(&RawFileSys::GetCafSize, head + CafChunk("zzzz", QByteArray(10, '\0')));
    EXPECT_TRUE(unknown.Recognised);
    EXPECT_EQ(unknown.Info.Size, 0u);
}

// The length includes the header byte, so a length of 1 gives a frame without data.
QByteArray Frames(int header, int length, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) out += char(header) + QByteArray(length - 1, '\x5A');
    return out;
}

TEST_F(OtherAudioTest, AmrFrameWalk)
{
    // The two signatures take 6 and 9 bytes. They also decide how a frame header is read: 0x44
    // starts a frame of 61 bytes in wideband but of 6 bytes in narrowband.
    QByteArray nb("#!AMR\n");
    QByteArray wb("#!AMR-WB\n");
    struct Case {
        const char* name;
        QByteArray file;
        bool recognised;
        // The signature plus all frames, without the zero byte that ends the walk: 6 + 100 * 32 =
        // 3206 for the first case. In the last case that zero comes before the frames, so none are
        // counted.
        uint64_t size;
    } cases[] = {
        {"12.2 kbit/s", nb + Frames(0x3C, 32, 100) + '\0', true, 3206},
        {"4.75 kbit/s", nb + Frames(0x04, 13, 100) + '\0', true, 1306},
        {"wideband 23.85", wb + Frames(0x44, 61, 10) + '\0', true, 619},
        // Rate changes, comfort noise and empty frames go on with the file.
        {"mixed modes",
         nb + Frames(0x3C, 32, 50) + Frames(0x44, 6, 3) + Frames(0x7C, 1, 5) + Frames(0x1C, 18, 10) + '\0', true,
         6 + 1600 + 18 + 5 + 180},
        {"wideband 12.65", wb + Frames(0x14, 33, 20) + '\0', true, 9 + 660},
        {"no frame", nb + '\0' + Frames(0x3C, 32, 3), false, 0},
    };
    for (const Case& c : cases) {
        ParseOutcome r = PlantAndParse(&RawFileSys::GetAmrSize, c.file);
        EXPECT_EQ(r.Recognised, c.recognised) << c.name;
        EXPECT_EQ(r.Info.Size, c.size) << c.name;
    }
}

TEST_F(OtherAudioTest, DssBlocks)
{
    // The literal is split because d is a hex digit and would otherwise join the \x02 escape. The
    // header fills 4 + 1532 = 1536 bytes.
    QByteArray file = QByteArray("\x02"
                                 "dss",
                                 4) +
                      QByteArray(1532, '\0');
    // Each block is 512 bytes with 0xFF as its fourth byte.
    for (int b = 0; b < 3; ++b) file += QByteArray(3, '\x01') + '\xFF' + QByteArray(508, '\x02');
    file += QByteArray(512, '\0');
    ParseOutcome r = PlantAndParse(&RawFileSys::GetDssSize, file);
    ASSERT_TRUE(r.Recognised);
    // 1536 + 3 * 512 = 3072, so the block of zeros isn't counted.
    EXPECT_EQ(r.Info.Size, 3072u);
    EXPECT_EQ(r.SizeIsExact, 0);
    // 1539 is 1536 + 3, the 0xFF of the first block. Without it the header alone isn't enough.
    file[1539] = 0;
    EXPECT_FALSE(PlantAndParse(&RawFileSys::GetDssSize, file).Recognised);
}

// The length covers the name event too: Piano takes 4 + 5 bytes, and filler brings the track up to
// length.
QByteArray Track(int length, const char* name = nullptr)
{
    QByteArray body;
    if (name) body = Bytes({0x00, 0xFF, 0x03, int(qstrlen(name))}) + name;
    body.resize(length, '\x40');
    return QByteArray("MTrk") + Be32(uint32_t(length)) + body;
}

TEST_F(OtherAudioTest, MidiTracks)
{
    QByteArray head = QByteArray("MThd") + Be32(6) + Be16(1) + Be16(2) + Be16(96);
    ParseOutcome r = PlantAndParse(&RawFileSys::GetMidiSize, head + Track(100, "Piano") + Track(200, "Strings"));
    ASSERT_TRUE(r.Recognised);
    // 14 bytes of header, then 108 and 208 for the tracks with their 8-byte headers. When both
    // tracks have a name, the later one is shown.
    EXPECT_EQ(r.Info.Size, 330u);
    EXPECT_EQ(r.InfoText, QStringLiteral("Strings"));
    EXPECT_FALSE(PlantAndParse(&RawFileSys::GetMidiSize, head + QByteArray("XTrk") + Be32(4)).Recognised);
}

TEST_F(OtherAudioTest, AuFiles)
{
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    QByteArray file = RunTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=duration=0.5", "out.au"}, "out.au");
    ASSERT_FALSE(file.isEmpty());
    ParseOutcome r = PlantAndParse(&RawFileSys::GetAuSize, file);
    ASSERT_TRUE(r.Recognised);
    EXPECT_EQ(r.Info.Size, uint64_t(file.size()));
    // A length left open (written to a pipe) gets the sound that can follow.
    QByteArray open = file;
    // The data length sits at byte 8, and all ones mean that it is unknown.
    open.replace(8, 4, Be32(0xFFFFFFFF));
    // Bytes 4 to 7 give the big-endian start of the sound. The casts keep bytes from 0x80 up from
    // turning negative. The expected size adds a fixed 0x1400000 bytes, far beyond the end of the
    // planted image.
    uint64_t offset =
        uint64_t(uint8_t(file[4])) << 24 | uint8_t(file[5]) << 16 | uint8_t(file[6]) << 8 | uint8_t(file[7]);
    EXPECT_EQ(PlantAndParse(&RawFileSys::GetAuSize, open).Info.Size, offset + 0x1400000);
}

// The little-endian length leaves out the 8 header bytes, unlike the BUST block below.
QByteArray NraBlock(const char* id, int length)
{
    return QByteArray(id, 4) + Le32(uint32_t(length)) + QByteArray(length, '\x03');
}

TEST_F(OtherAudioTest, NraBlocks)
{
    QByteArray lead(100, '\0');
    QByteArray gepm =
        lead + NraBlock("WPMT", 50) + NraBlock("WPMT", 60) + NraBlock("GEPM", 1000) + NraBlock("GEPM", 2000);
    // 500 counts the 4 length bytes and 496 of data, so the block takes 504 bytes. Adding 8 to the
    // length, as for the other blocks, would overshoot by 4.
    QByteArray bust = QByteArray("BUST") + Le32(500) + QByteArray(496, '\x04');
    struct Case {
        const char* name;
        QByteArray file;
        bool recognised;
        uint64_t size;
    } cases[] = {
        {"gepm last", gepm + QByteArray(64, '\0'), true, uint64_t(gepm.size())},
        // A length that counts itself: the block runs to the next one.
        {"bust last", gepm + bust + QByteArray(64, '\0'), true, uint64_t(gepm.size() + bust.size())},
        {"no gepm", lead + NraBlock("GULP", 100) + QByteArray(64, '\0'), false, 0},
    };
    for (const Case& c : cases) {
        ParseOutcome r = PlantAndParse(&RawFileSys::GetNraSize, c.file);
        EXPECT_EQ(r.Recognised, c.recognised) << c.name;
        EXPECT_EQ(r.Info.Size, c.size) << c.name;
    }
}

QByteArray SndSubFile(int length)
{
    // A subfile takes 16 bytes more than its length, which counts the RIFF mark.
    return Le32(0) + Le32(uint32_t(length)) + Le32(1) + Le32(2) + QByteArray("RIFF") + QByteArray(length - 4, '\x06');
}

TEST_F(OtherAudioTest, SndSubFiles)
{
    // The explicit 12 keeps the zero byte that ends the signature. The total below is 512 + 1016 +
    // 2016 = 3544.
    QByteArray header = QByteArray("ElecbyteSnd\0", 12);
    header.resize(512, '\0');
    QByteArray file = header + SndSubFile(1000) + SndSubFile(2000);
    ParseOutcome r = PlantAndParse(&RawFileSys::GetSndSize, file);
    ASSERT_TRUE(r.Recognised);
    EXPECT_EQ(r.Info.Size, 3544u);
    EXPECT_EQ(r.SizeIsExact, 1);
    EXPECT_FALSE(PlantAndParse(&RawFileSys::GetSndSize, header + QByteArray(64, '\0')).Recognised);
}

}  // namespace
