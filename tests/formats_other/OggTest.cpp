/*
 * Tests the two Ogg parsers: GetOggSize takes streams with sound only, GetOgmSize those with a
 * picture. Files from ffmpeg go to both parsers, and exactly one must accept. Hand-made Vorbis
 * streams, built by VorbisStream from single-packet pages, then check the title and date taken
 * from the comment header.
 */
#include "tests/formats_other/FormatFixture.h"

#include <QFile>

namespace {

class OggTest : public FormatFixture {};

TEST_F(OggTest, FilesFromFfmpeg)
{
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const QStringList sine{"-f", "lavfi", "-i", "sine=duration=1"};
    const QStringList pattern{"-f", "lavfi", "-i", "testsrc=size=64x48:duration=1"};
    struct Case {
        const char* name;
        QStringList args;
        // True expects the audio parser to accept and the video parser to refuse, false the
        // reverse. One video track is enough to make the file video, whatever the order of the
        // tracks.
        bool audio;
    } cases[] = {
        {"vorbis", sine + QStringList{"-c:a", "libvorbis", "out.ogg"}, true},
        {"opus", sine + QStringList{"-c:a", "libopus", "out.ogg"}, true},
        {"speex", sine + QStringList{"-ar", "16000", "-c:a", "libspeex", "out.ogg"}, true},
        {"flac", sine + QStringList{"-c:a", "flac", "out.ogg"}, true},
        {"theora", pattern + QStringList{"-c:v", "libtheora", "out.ogg"}, false},
        {"theora and vorbis", pattern + sine + QStringList{"-c:v", "libtheora", "-c:a", "libvorbis", "out.ogg"}, false},
        // The sound's first page comes first, the picture's header second.
        {"vorbis then theora",
         pattern + sine +
             QStringList{"-map", "1:a", "-map", "0:v", "-c:v", "libtheora", "-c:a", "libvorbis", "out.ogg"},
         false},
    };
    for (const Case& c : cases) {
        // ffmpeg won't overwrite an existing file unasked, and a leftover could pass for the next
        // codec's output.
        QFile::remove(FilePath("out.ogg"));
        QByteArray file = RunTool("ffmpeg", QStringList{"-v", "error"} + c.args, "out.ogg");
        if (file.isEmpty()) continue;  // an encoder this ffmpeg lacks
        // Both parsers read the same image, so their verdicts concern the same bytes.
        QString image = Plant(file);
        ParseOutcome audio = Parse(&RawFileSys::GetOggSize, image);
        ParseOutcome video = Parse(&RawFileSys::GetOgmSize, image);
        EXPECT_EQ(audio.Recognised, c.audio) << c.name;
        EXPECT_EQ(video.Recognised, !c.audio) << c.name;
        const ParseOutcome& r = c.audio ? audio : video;
        EXPECT_EQ(r.Info.Size, uint64_t(file.size())) << c.name;
        EXPECT_EQ(audio.SizeIsExact, c.audio ? 1 : 0) << c.name;
    }
}

// One page holding one packet (at most 255 * 255 bytes).
QByteArray Page(const QByteArray& packet, uint32_t sequence)
{
    // A packet's length is stored as a run of 255s closed by a smaller value. 600 bytes give 255,
    // 255, 90, while 510 give 255, 255, 0: the closing 0 is needed, since a final 255 would mean
    // that the packet goes on in the next page. An empty packet gives a single 0.
    QByteArray lacing;
    int left = packet.size();
    do {
        int n = left >= 255 ? 255 : left;
        lacing += char(n);
        left -= n;
    } while (left > 0 || uint8_t(lacing.back()) == 255);
    // Flag 2 marks the first page of a stream. The checksum field stays 0, so these tests would
    // fail with a parser that verified checksums.
    QByteArray head = QByteArray("OggS") + Bytes({0, sequence == 0 ? 2 : 0}) + QByteArray(8, '\0') + Le32(0x1234) +
                      Le32(sequence) + Le32(0) + char(lacing.size());
    return head + lacing + packet;
}

QByteArray VorbisStream(const QByteArray& vendor, const QStringList& comments)
{
    // Mono at 44100 Hz with a nominal 64000 bit/s. Lengths and numbers in Vorbis headers are
    // little-endian.
    QByteArray id = QByteArray("\x01vorbis") + Le32(0) + char(1) + Le32(44100) + Le32(0) + Le32(64000) + Le32(0) +
                    char(0xB8) + char(1);
    QByteArray comment =
        QByteArray("\x03vorbis") + Le32(uint32_t(vendor.size())) + vendor + Le32(uint32_t(comments.size()));
    // The length counts UTF-8 bytes, not characters: the title with the accented e has 10
    // characters but 11 bytes.
    for (const QString& c : comments) comment += Le32(uint32_t(c.toUtf8().size())) + c.toUtf8();
    comment += char(1);
    // The two sound pages hold filler, which is enough for a walk over pages.
    return Page(id, 0) + Page(comment, 1) + Page(QByteArray(300, '\x42'), 2) + Page(QByteArray(4000, '\x43'), 3);
}

TEST_F(OggTest, VorbisCommentsGiveDateAndTitle)
{
    // The date comes from the digits in the vendor string and, having no time, shows as midnight.
    // The title key works in either case, and a colon in the title turns into a dash. A vendor
    // string without a date gives no text, even when a title is present.
    struct Case {
        const char* vendor;
        QStringList comments;
        const char* digits;
        const char* text;
    } cases[] = {
        {"Xiph.Org libVorbis I 20090709",
         {"ARTIST=Me", "TITLE=Song: One"},
         "20090709",
         "Song- One(Jul 09, 2009 12-00 AM)"},
        {"Xiph.Org libVorbis I 20180316 (Now 100% fewer shells)",
         {"title=Caf\u00e9"},
         "20180316",
         "Caf\u00e9(Mar 16, 2018 12-00 AM)"},
        {"Lavf59.27.100", {"TITLE=Ignored"}, "", ""},
    };
    for (const Case& c : cases) {
        QByteArray file = VorbisStream(c.vendor, c.comments);
        ParseOutcome r = PlantAndParse(&RawFileSys::GetOggSize, file);
        ASSERT_TRUE(r.Recognised) << c.vendor;
        EXPECT_EQ(r.Info.Size, uint64_t(file.size())) << c.vendor;
        EXPECT_EQ(r.Info.InfoText, QByteArray(c.digits)) << c.vendor;
        EXPECT_EQ(r.InfoText, QString::fromUtf8(c.text)) << c.vendor;
    }
    // Streams that follow each other without a gap are one file.
    QByteArray two = VorbisStream("Lavf", {}) + VorbisStream("Lavf", {});
    // The second stream starts again at sequence 0 with the same serial number, and neither may
    // end the walk.
    EXPECT_EQ(PlantAndParse(&RawFileSys::GetOggSize, two).Info.Size, uint64_t(two.size()));
}

}  // namespace
