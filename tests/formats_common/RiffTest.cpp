/*
 * Checks the parsers for RIFF-style files (WAV, AT3, ACD, AVI, DivX and SVI) by the size and info
 * text they report. Parser is a pointer to a RawFileSys member, so each table row can name its own
 * parser and one Parse method can run them all. The first test carves files made by ffmpeg. The
 * second nests Chunk and Riff calls to build layouts with odd chunk lengths, unusual chunk orders
 * and extreme header sizes.
 */
#include "FormatTestUtil.h"

#include <functional>

namespace {

using Parser = bool (RawFileSys::*)(FoundFileInfo&, const QString&, uint64_t, const ParseArgs&);

// Writes the low byte first whatever the host's byte order: 30000000 (0x01C9C380) becomes 80 C3 C9
// 01.
QByteArray Le32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char(v >> (8 * i));
    return b;
}
// The id must have at least 4 characters, trailing space included, as in "fmt ". No pad byte is
// added after data of odd length; the caller appends it, since the size field must not count it.
QByteArray Chunk(const char* id, const QByteArray& data)
{
    return QByteArray(id, 4) + Le32(uint32_t(data.size())) + data;
}
// The RIFF size counts the 4-byte form type but not the 8 bytes before it, so the file is 12 bytes
// longer than body.
QByteArray Riff(const char* form, const QByteArray& body)
{
    return QByteArray("RIFF", 4) + Le32(uint32_t(body.size() + 4)) + QByteArray(form, 4) + body;
}

// Sets format tag 1, two channels and the byte rate at offset 8; the other fields stay zero. The
// size must be at least 12, or the rate would be written past the end.
QByteArray Fmt(uint32_t byteRate, int size = 16)
{
    QByteArray f(size, '\0');
    f[0] = 1;
    f[2] = 2;
    QByteArray rate = Le32(byteRate);
    for (int i = 0; i < 4; ++i) f[8 + i] = rate[i];
    return Chunk("fmt ", f);
}

}  // namespace

class RiffTest : public FormatTest {
protected:
    struct Result {
        bool ok;
        FoundFileInfo info;
        QString text;
    };
    Result Parse(Parser parser, const QByteArray& file)
    {
        RawFileSys fs;
        Result r{};
        r.ok = (fs.*parser)(r.info, Plant(file), 16, {});
        r.text = fs.CarvedInfoText;
        return r;
    }
    QByteArray Ffmpeg(const QString& name, const QStringList& args)
    {
        QString out = Path(name);
        // The output name has to come last, because ffmpeg applies the options in front of it to
        // that file.
        if (!Run(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} << args << out)) return {};
        return ReadFile(out);
    }
};

// Files from ffmpeg, carved byte for byte.
TEST_F(RiffTest, FfmpegFiles)
{
    SKIP_WITHOUT("ffmpeg");
    // Keeps ffmpeg from writing its own version string into the WAV files, so their only title is
    // the one a row asks for.
    QStringList bitexact{"-fflags", "+bitexact", "-flags", "+bitexact"};
    struct Row {
        const char* name;
        Parser parser;
        QStringList args;
        const char* text;
    } rows[] = {
        {"plain.wav", &RawFileSys::GetWavSize,
         QStringList{"-f", "lavfi", "-i", "sine=duration=10:sample_rate=44100", "-ac", "2"} + bitexact, "00-00-10"},
        {"named.wav", &RawFileSys::GetWavSize,
         QStringList{"-f", "lavfi", "-i", "sine=duration=10:sample_rate=44100", "-ac", "2", "-metadata", "title=Song"} +
             bitexact,
         "Song00-00-10"},
        {"mjpeg.avi",
         &RawFileSys::GetAviSize,
         {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2", "-c:v", "mjpeg", "-q:v", "5"},
         "(320x240)"},
        {"xvid.avi",
         &RawFileSys::GetDivxSize,
         {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-c:v", "mpeg4", "-vtag", "xvid"},
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray file = Ffmpeg(QString::fromLatin1(row.name), row.args);
        ASSERT_FALSE(file.isEmpty());
        Result r = Parse(row.parser, file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.info.Size, static_cast<uint64_t>(file.size()));
        // The whole text must match, so an extra tag or a missing duration fails the row.
        EXPECT_EQ(r.text, QString::fromLatin1(row.text));
    }
}

TEST_F(RiffTest, HandMadeLayouts)
{
    // Seven bytes with the terminating zero, so a pad byte follows outside the declared size. The
    // product name behind it is found only if the walk steps over that byte; iartEven is the same
    // list without padding.
    QByteArray iart = Chunk("IART", QByteArray("Artist", 7)) + QByteArray(1, '\0');
    QByteArray iartEven = Chunk("IART", QByteArray("Artis", 6));
    QByteArray iprd = Chunk("IPRD", QByteArray("Product", 8));
    // Two seconds at 176400 bytes per second (44100 Hz, 2 channels, 2 bytes), which gives the
    // 00-00-02 in the WAV rows.
    QByteArray data = Chunk("data", QByteArray(176400 * 2, '\x10'));
    // The at3 row adds up to 1000076: 12 for the RIFF header, 40 for fmt, 16 for fact, 8 for the
    // data header and 1000000 of data.
    QByteArray at3Data = Chunk("data", QByteArray(1000000, '\x11'));
    QByteArray odd = Chunk("JUNK", QByteArray(5, 'j')) + QByteArray(1, '\0');
    QByteArray avih = Chunk("avih", QByteArray(56, '\0'));
    // The ACD rows hold only 124 bytes, so their size comes from the 64-bit header field. A high
    // half of 0x10000 means 2^48 bytes, and the expected answer is then 20971520 (20 MiB). In the
    // SVI row the first chunk starts at byte 148, behind "RIFF" and 144 filler bytes.
    struct Row {
        const char* name;
        Parser parser;
        QByteArray file;
        bool ok;
        // 0 stands for the whole file; in rows with ok false it is not looked at.
        uint64_t size;
        const char* text;
    } rows[] = {
        {"wav_artist_then_product", &RawFileSys::GetWavSize,
         Riff("WAVE", Fmt(176400) + Chunk("LIST", QByteArray("INFO") + iart + iprd) + data), true, 0,
         "Product00-00-02"},
        {"wav_even_artist_then_product", &RawFileSys::GetWavSize,
         Riff("WAVE", Fmt(176400) + Chunk("LIST", QByteArray("INFO") + iartEven + iprd) + data), true, 0,
         "Product00-00-02"},
        {"wav_other_list_first", &RawFileSys::GetWavSize,
         Riff("WAVE", Fmt(176400) + Chunk("LIST", QByteArray("adtl") + QByteArray(8, 'a')) + data), true, 0,
         "00-00-02"},
        {"wav_with_fact", &RawFileSys::GetWavSize, Riff("WAVE", Fmt(176400) + Chunk("fact", Le32(5)) + data), false, 0,
         ""},
        {"wav_junk_first", &RawFileSys::GetWavSize,
         Riff("WAVE", Chunk("JUNK", QByteArray(8, 'j')) + Fmt(176400) + data), false, 0, ""},
        {"at3", &RawFileSys::GetAt3Size, Riff("WAVE", Fmt(1000, 32) + Chunk("fact", QByteArray(8, 'f')) + at3Data),
         true, 1000076, ""},
        {"at3_without_fact", &RawFileSys::GetAt3Size, Riff("WAVE", Fmt(1000, 32) + at3Data), false, 0, ""},
        {"acd_large", &RawFileSys::GetAcdSize,
         QByteArray("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16) + Le32(30000000) + Le32(0) +
             QByteArray(100, 'a'),
         true, 30000000, ""},
        {"acd_absurd", &RawFileSys::GetAcdSize,
         QByteArray("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16) + Le32(0) + Le32(0x10000) +
             QByteArray(100, 'a'),
         true, 20971520, ""},
        {"avi_odd_junk", &RawFileSys::GetAviSize,
         Riff("AVI ", Chunk("LIST", QByteArray("hdrl") + avih) + odd +
                          Chunk("LIST", QByteArray("movi") + QByteArray(100, 'm')) +
                          Chunk("idx1", QByteArray(16, 'i'))),
         true, 0, ""},
        {"avi_pot_encoder", &RawFileSys::GetAviSize,
         Riff("AVI ",
              Chunk("LIST", QByteArray("hdrl") + QByteArray(8, 'x') + QByteArray("PotEncoder")) + Chunk("idx1", {})),
         false, 0, ""},
        {"svi_chunks", &RawFileSys::GetSviSize,
         QByteArray("RIFF", 4) + QByteArray(144, 's') + Chunk("LIST", QByteArray(40, 'l')) +
             Chunk("idx1", QByteArray(8, 'i')),
         true, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Result got = Parse(r.parser, r.file);
        EXPECT_EQ(got.ok, r.ok);
        // After a rejection neither size nor text is compared.
        if (!r.ok) continue;
        EXPECT_EQ(got.info.Size, r.size ? r.size : static_cast<uint64_t>(r.file.size()));
        EXPECT_EQ(got.text, QString::fromLatin1(r.text));
    }
}
