/*
 * Checks the GIF, PNG and BMP size parsers of RawFileSys for the carved size, the description text
 * and the refusal of damaged input. ParseAs picks the parser by Kind and hands back its result
 * together with the text left in the parser. Real files come from ImageMagick, while PNG chunk
 * sequences and BMP headers are put together by hand to reach limits and field combinations at
 * will.
 */
#include "FormatTestUtil.h"

namespace {

enum class Kind { Gif, Png, Bmp };

struct Parsed {
    bool ok;
    FoundFileInfo info;
    QString text;
};

// Sector 16 matches the default of Plant, so an image planted at another sector would be read at
// the wrong place. The text is a member of the local parser and has to be copied out before that
// goes away.
Parsed ParseAs(Kind kind, const QString& path)
{
    RawFileSys fs;
    Parsed p{};
    switch (kind) {
    case Kind::Gif: p.ok = fs.GetGifSize(p.info, path, 16, {}); break;
    case Kind::Png: p.ok = fs.GetPngSize(p.info, path, 16, {}); break;
    case Kind::Bmp: p.ok = fs.GetBmpSize(p.info, path, 16, {}); break;
    }
    p.text = fs.CarvedInfoText;
    return p;
}

// The length is big-endian and counts the data alone, so a chunk takes 12 bytes more than its
// data: 300 bytes give the length 00 00 01 2C and a chunk of 312.
QByteArray PngChunk(const char* type, const QByteArray& data)
{
    QByteArray c;
    uint32_t n = static_cast<uint32_t>(data.size());
    c.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    c.append(type, 4).append(data).append(QByteArray(4, '\x5A'));  // the CRC is not checked
    return c;
}

}  // namespace

class BitmapTest : public FormatTest {};

// Real files from ImageMagick, carved byte for byte whatever byte follows
// them (zero filler after a GIF trailer is no part of the file).
TEST_F(BitmapTest, ImageMagickFiles)
{
    SKIP_WITHOUT("convert");
    struct Row {
        const char* name;
        Kind kind;
        QStringList args;
        const char* text;
    } rows[] = {
        {"still.gif", Kind::Gif, {"-size", "200x150", "-seed", "3", "plasma:"}, "(200x150)"},
        {"anim.gif",
         Kind::Gif,
         {"-delay", "10", "-size", "100x80", "-seed", "3", "plasma:", "xc:blue", "plasma:", "-loop", "0"},
         "(100x80)"},
        {"comment.gif", Kind::Gif, {"-size", "64x64", "xc:red", "-set", "comment", "hello there"}, "(64x64)"},
        {"text.png", Kind::Png, {"-size", "300x200", "-seed", "3", "plasma:"}, "(300x200)"},
        {"plain.png", Kind::Png, {"-size", "300x200", "-seed", "3", "plasma:", "-strip"}, "(300x200)"},
        {"bmp3.bmp", Kind::Bmp, {"-size", "101x77", "-seed", "3", "plasma:", "BMP3:"}, "(101x77)"},
        {"v5.bmp", Kind::Bmp, {"-size", "33x20", "xc:orange"}, "(33x20)"},
        {"gray.bmp", Kind::Bmp, {"-size", "13x7", "xc:gray", "-type", "grayscale", "BMP3:"}, "(13x7)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString out = Path(QString::fromLatin1(row.name));
        QStringList args = row.args;
        QString target = out;
        // "BMP3:" is a prefix of the output name, not an option, so it is taken off the list and
        // put before the path. ReadFile still needs the plain path, which is why out stays
        // unchanged.
        if (!args.isEmpty() && args.last() == QLatin1String("BMP3:")) target = args.takeLast() + out;
        ASSERT_TRUE(Run(QStringLiteral("convert"), args << target));
        QByteArray file = ReadFile(out);
        // The extra byte is planted but not counted in the expected size, so a parser that
        // swallows it is off by one.
        for (char after : {'\xAB', '\0'}) {
            Parsed p = ParseAs(row.kind, Plant(file + after));
            ASSERT_TRUE(p.ok);
            EXPECT_EQ(p.info.Size, uint64_t(file.size()));
            // The picture is also reported as its own first embedded image, at full length.
            EXPECT_EQ(p.info.EmbeddedImageLength[0], p.info.Size);
            EXPECT_EQ(p.text, QString::fromLatin1(row.text));
        }
    }
}

TEST_F(BitmapTest, PngTextsAndLimits)
{
    // Width 0x012C is 300 and height 0xC8 is 200. The explicit length 13 is needed because the
    // data has zero bytes, at which a plain string would end.
    QByteArray ihdr("\0\0\x01\x2C\0\0\0\xC8\x08\x02\0\0\0", 13);
    QByteArray sig("\x89PNG\r\n\x1A\n", 8);
    QByteArray iend = PngChunk("IEND", {});
    {  // CreationTime and Source before the image data, a text chunk after it.
        // The date literal is split after \0 because the digits that follow would otherwise be
        // read as part of one octal escape, \020. The lengths count that zero byte: 12 + 1 + 19 =
        // 32.
        QByteArray file = sig + PngChunk("IHDR", ihdr) +
                          PngChunk("tEXt", QByteArray("CreationTime\0"
                                                      "2010:05:01 12:30:00",
                                                      32)) +
                          PngChunk("tEXt", QByteArray("Source\0Scanner", 14)) +
                          PngChunk("IDAT", QByteArray(5000, 'x')) + PngChunk("IDAT", QByteArray(300, 'y')) +
                          PngChunk("tEXt", QByteArray("Comment\0late", 12)) + iend;
        Parsed p = ParseAs(Kind::Png, Plant(file));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.info.Size, static_cast<uint64_t>(file.size()));
        EXPECT_EQ(p.info.InfoText, QByteArray("20100501123000"));
        // Date, Source and dimensions follow one another without separators. The Comment after the
        // image data counts in the size but adds no text.
        EXPECT_EQ(p.text, QStringLiteral("(May 01, 2010 12-30 PM)Scanner(300x200)"));
    }
    {  // A CreationTime that is no date gives empty parentheses.
        QByteArray file = sig + PngChunk("IHDR", ihdr) + PngChunk("tEXt", QByteArray("CreationTime\0yesterday", 22)) +
                          PngChunk("IDAT", QByteArray(10, 'x')) + iend;
        Parsed p = ParseAs(Kind::Png, Plant(file));
        ASSERT_TRUE(p.ok);
        EXPECT_TRUE(p.text.startsWith(QStringLiteral("()")));
    }
    {  // No image data within 10 MiB.
        // The chunks are well formed, so distance alone decides: IDAT starts at 8 + 25 + 12 +
        // 10485760 = 10485805, just past the limit.
        QByteArray file = sig + PngChunk("IHDR", ihdr) + PngChunk("zTXt", QByteArray(10485760, 'z')) +
                          PngChunk("IDAT", QByteArray(10, 'x')) + iend;
        EXPECT_FALSE(ParseAs(Kind::Png, Plant(file)).ok);
    }
    {  // Wrong signature, and a walk that never reaches image data.
        EXPECT_FALSE(ParseAs(Kind::Png, Plant(QByteArray("\x89PNX", 4) + QByteArray(600, 'a'))).ok);
        // Read as a chunk header, the filler gives a length of 0x01010101, about 16 million bytes,
        // and a type that is not made of letters.
        EXPECT_FALSE(ParseAs(Kind::Png, Plant(sig + PngChunk("IHDR", ihdr) + QByteArray(600, '\x01'))).ok);
    }
}

TEST_F(BitmapTest, HandMadeHeaders)
{
    // Little-endian header: F, reserved, D, H, width, height, planes, bits, ..., image size.
    auto bmp = [](uint32_t F, uint32_t reserved, uint32_t D, uint32_t H, int32_t w, int32_t h, uint16_t bits,
                  uint32_t I) {
        // 54 bytes are the 14-byte file header and the 40-byte info header. A negative height
        // keeps its bit pattern through the cast, so -2 is stored as FE FF FF FF.
        QByteArray b(54, '\0');
        auto put32 = [&](int off, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[off + i] = char(v >> (8 * i));
        };
        b[0] = 'B';
        b[1] = 'M';
        put32(2, F);
        put32(6, reserved);
        put32(10, D);
        put32(14, H);
        put32(18, static_cast<uint32_t>(w));
        put32(22, static_cast<uint32_t>(h));
        b[26] = 1;
        b[28] = char(bits);
        put32(34, I);
        return b;
    };
    // In the padded row, 3 pixels of 24 bits take 9 bytes, rounded up to 12, and two rows after
    // the header give 78. A file size field of 9000 beats the 374 that the dimensions yield, while
    // one of 100 loses to 54 + 1000 = 1054. The cap of 52428800 bytes includes the header.
    struct Row {
        const char* name;
        QByteArray header;
        bool ok;
        uint64_t size;
        const char* text;
    } rows[] = {
        {"file_size_field_wins", bmp(9000, 0, 54, 40, 10, 10, 24, 0), true, 9000, "(10x10)"},
        {"top_down_padded_rows", bmp(0, 0, 54, 40, 3, -2, 24, 0), true, 54 + 12 * 2, "(3x2)"},
        {"image_size_field", bmp(100, 0, 54, 40, 10, 10, 8, 1000), true, 1054, "(10x10)"},
        {"reserved_set", bmp(9000, 1, 54, 40, 10, 10, 24, 0), false, 0, ""},
        {"at_cap", bmp(0, 0, 54, 40, 1, 1, 8, 52428800 - 54), true, 52428800, "(1x1)"},
        {"over_cap", bmp(0, 0, 54, 40, 1, 1, 8, 52428801 - 54), false, 0, ""},
        {"too_wide_for_text", bmp(0, 0, 54, 40, 10000, 1, 8, 0), true, 54 + 10000, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Just the header is planted, with random bytes where pixels would be, so the size has to
        // come from the fields. The at_cap size runs far past the end of the image and is still
        // expected in full.
        Parsed p = ParseAs(Kind::Bmp, Plant(r.header));
        EXPECT_EQ(p.ok, r.ok);
        if (!r.ok) continue;
        EXPECT_EQ(p.info.Size, r.size);
        EXPECT_EQ(p.text, QString::fromLatin1(r.text));
    }
    // GIF has the versions 87a and 89a, so 88a must be refused.
    EXPECT_FALSE(ParseAs(Kind::Gif, Plant(QByteArray("GIF88a", 6) + QByteArray(600, '\0'))).ok);
}
