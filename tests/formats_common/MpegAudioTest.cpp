/*
 * Runs the two MP3 size parsers over planted files and compares the carved size, the exactness
 * flag and the info text with known answers. Inputs come from ffmpeg through Encode or are put
 * together from bytes, where frame counts and tag lengths can be set freely. Parse hands them to
 * the chosen parser and gathers its outputs in one Result. The header decoder is also called
 * directly, for sample rates, a bitrate and frame lengths.
 */
#include "FormatTestUtil.h"

#include "carving/parsers/mpegaudio.h"

#include <cstring>

class MpegAudioTest : public FormatTest {
protected:
    struct Result {
        bool ok;
        FoundFileInfo info;
        // Written by the parser through ParseArgs::SizeIsExact; Parse zeroes it first, so 0 can
        // also mean that nothing was written.
        uint8_t exact;
        QString text;
    };
    Result Parse(const QByteArray& file, bool framesOnly)
    {
        RawFileSys fs;
        Result r{};
        ParseArgs args;
        // The parser gets the address of a field of the local r, so r has to outlive the call.
        args.SizeIsExact = &r.exact;
        QString path = Plant(file);
        r.ok = framesOnly ? fs.GetMp3FramesSize(r.info, path, 16, args) : fs.GetMp3Size(r.info, path, 16, args);
        r.text = fs.CarvedInfoText;
        return r;
    }
    // Returns the encoded bytes, or an empty array if ffmpeg fails. The codec arguments go between
    // the source and the output name because ffmpeg applies options to the file that follows them.
    QByteArray Encode(const QString& name, const QStringList& codecArgs, int seconds, bool noise)
    {
        QString out = Path(name);
        QString source = noise ? QStringLiteral("anoisesrc=d=%1:c=pink:r=44100:a=0.3").arg(seconds)
                               : QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds);
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", source};
        args << codecArgs << out;
        if (!Run(QStringLiteral("ffmpeg"), args)) return {};
        return ReadFile(out);
    }
};

// Files from ffmpeg's LAME encoder, carved byte for byte.
TEST_F(MpegAudioTest, FfmpegFiles)
{
    SKIP_WITHOUT("ffmpeg");
    struct Row {
        const char* name;
        QStringList args;
        // Picks GetMp3FramesSize instead of GetMp3Size, and a 10-second source instead of a
        // 40-second one.
        bool framesOnly;
        uint8_t exact;
        const char* text;  // the info text
    } rows[] = {
        {"tagged.mp3",
         {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3", "-write_id3v1", "1", "-metadata", "title=Forty"},
         false,
         1,
         "Forty00-00-40"},
        {"vbr.mp3",
         {"-c:a", "libmp3lame", "-q:a", "0", "-write_id3v1", "1", "-metadata", "title=Vee"},
         false,
         0,
         "Vee"},
        {"vbr_no_xing.mp3", {"-c:a", "libmp3lame", "-q:a", "0", "-write_xing", "0"}, false, 1, "00-0"},
        {"lsf.mp3",
         {"-ar", "22050", "-c:a", "libmp3lame", "-b:a", "128k", "-write_id3v1", "1", "-metadata", "title=Low"},
         false,
         1,
         "Low00-00-40"},
        {"bare.mp3", {"-c:a", "libmp3lame", "-b:a", "96k", "-write_xing", "0", "-id3v2_version", "0"}, true, 1, ""},
        {"bare_lsf.mp3",
         {"-ar", "16000", "-c:a", "libmp3lame", "-b:a", "48k", "-write_xing", "0", "-id3v2_version", "0"},
         true,
         1,
         ""},
        {"bare_tag.mp3",
         {"-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0", "-id3v2_version", "0"},
         true,
         1,
         "T"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row name also chooses the sound: a name that starts with "vbr" gets pink noise, the
        // others a 440 Hz sine. Renaming a row can change its input.
        QByteArray file = Encode(QString::fromLatin1(row.name), row.args, row.framesOnly ? 10 : 40,
                                 QByteArray(row.name).startsWith("vbr"));
        ASSERT_FALSE(file.isEmpty());
        // ffmpeg writes no ID3v1 tag without an ID3v2 one; this row gets one by hand.
        if (QByteArray(row.name) == "bare_tag.mp3") file += QByteArray("TAGT", 4) + QByteArray(124, '\0');
        Result r = Parse(file, row.framesOnly);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.info.Size, static_cast<uint64_t>(file.size()));
        EXPECT_EQ(r.exact, row.exact);
        // Only the prefix given in the row is compared, so "00-0" leaves the later digits open and
        // an empty text checks nothing.
        EXPECT_EQ(r.text.left(int(strlen(row.text))), QString::fromLatin1(row.text));
    }
}

TEST_F(MpegAudioTest, FrameWalkLimits)
{
    // 128 kbit/s, 44.1 kHz, no padding: 417 bytes a frame.
    QByteArray frame("\xFF\xFB\x90\x44", 4);
    // 144 * 128000 / 44100 is 417.96, cut to 417: 4 header bytes and 413 filler bytes. Neither
    // this filler nor the junk contains 0xFF, the byte a frame header starts with.
    frame += QByteArray(413, '\x01');
    QByteArray junk = QByteArray(600, '\x02');
    Result r = Parse(frame.repeated(256) + junk, true);
    ASSERT_TRUE(r.ok);
    // 256 * 417 = 106752, so the 600 junk bytes stay outside.
    EXPECT_EQ(r.info.Size, 106752u);
    // A short file is an MP3 too, carved whole, and so is a short tagged one.
    Result shortWalk = Parse(frame.repeated(256) + junk, false);
    ASSERT_TRUE(shortWalk.ok);
    EXPECT_EQ(shortWalk.info.Size, 106752u);
    QByteArray shortTag("ID3\x03\x00\x00\x00\x00\x00\x16", 10);
    // The size field says 0x16 = 22 and leaves out the 10-byte header, so this tag takes 32 bytes.
    shortTag += QByteArray(22, '\0');
    Result shortTagged =
        Parse(shortTag + frame.repeated(5) + QByteArray("TAG", 3) + QByteArray(125, '\0') + junk, false);
    ASSERT_TRUE(shortTagged.ok);
    EXPECT_EQ(shortTagged.info.Size, 32u + 5 * 417 + 128);
    // Two frames are too few even behind a tag; the frame parser accepts three.
    EXPECT_FALSE(Parse(shortTag + frame.repeated(2) + junk, false).ok);
    EXPECT_FALSE(Parse(frame.repeated(2) + junk, true).ok);
    EXPECT_TRUE(Parse(frame.repeated(3) + junk, true).ok);
    {  // ID3v2 with size bytes 00 00 02 01 (267 bytes), frames, APE tag, ID3v1.
        // Each size byte carries 7 bits: 2 * 128 + 1 = 257, plus the 10 header bytes.
        QByteArray id3("ID3\x03\x00\x00\x00\x00\x02\x01", 10);
        id3 += QByteArray(257, '\0');
        QByteArray ape("APETAGEX", 8);
        ape += QByteArray("\xD0\x07\x00\x00\x40\x02\x00\x00\x01\x00\x00\x00\x00\x00\x00\xA0", 16) + QByteArray(8, '\0');
        // 19 + 525 = 544 bytes of items and the 32-byte footer make 576 (0x240), the size written
        // in the APE header, which does not count itself.
        QByteArray items = QByteArray("\x05\0\0\0\0\0\0\0Title\0Sunny", 19) + QByteArray(525, ' ');
        QByteArray footer =
            QByteArray("APETAGEX\xD0\x07\0\0\x40\x02\0\0\x01\0\0\0\0\0\0\x80", 24) + QByteArray(8, '\0');
        QByteArray tag = QByteArray("TAG", 3) + QByteArray("Old title", 9) + QByteArray(116, '\0');
        QByteArray file = id3 + frame.repeated(1300) + ape + items + footer + tag;
        Result t = Parse(file, false);
        ASSERT_TRUE(t.ok);
        // The APE tag counts by its own header (32 + 576 bytes > 486), then the ID3v1 tag.
        EXPECT_EQ(t.info.Size, static_cast<uint64_t>(file.size()));
        // The text starts with the ID3v1 title, not with "Sunny" from the APE tag.
        EXPECT_TRUE(t.text.startsWith(QStringLiteral("Old title")));
    }
    // Decoder tables: MPEG-2.5 sample rates, the lower-sampling Layer III row.
    EXPECT_EQ(mpeg::SampleRate(0, 0), 11025u);
    EXPECT_EQ(mpeg::SampleRate(0, 2), 8000u);
    EXPECT_EQ(mpeg::LayerThreeBitrate(false, 8), 64u);
    uint8_t layerOne[4] = {0xFF, 0xFF, 0x92, 0x00};  // MPEG-1 Layer I, 288 kbit/s, 44.1 kHz, padded
    EXPECT_EQ(mpeg::FrameHeader::FromBytes(layerOne).FrameLength(), (78u + 1) * 4);
    uint8_t lsf[4] = {0xFF, 0xF3, 0x80, 0x00};  // MPEG-2 Layer III, 64 kbit/s, 22.05 kHz
    // The factor is 72 here instead of 144: 72 * 64000 / 22050 = 208.98, cut to 208.
    EXPECT_EQ(mpeg::FrameHeader::FromBytes(lsf).FrameLength(), 208u);
}
