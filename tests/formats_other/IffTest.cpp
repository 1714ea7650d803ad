/*
 * Tests the size parsers for formats built on FORM containers: AIFF, DjVu, IFF pictures and RPS2.
 * Files come from ffmpeg and djvulibre where these can make them, otherwise from Chunk and Form,
 * which nest length-prefixed blocks. PlantAndParse surrounds each file with noise, so a size
 * matches only if the parser finds the end from the file's own structure.
 */
#include "tests/formats_other/FormatFixture.h"

#include <QFile>

namespace {

class IffTest : public FormatFixture {};

// The length field counts the data without the pad byte. With 11 data bytes the field says 11, yet
// the chunk takes 8 + 11 + 1 = 20 bytes. Passing pad as false leaves the next chunk at an odd
// offset.
QByteArray Chunk(const char* id, const QByteArray& data, bool pad = true)
{
    QByteArray c = QByteArray(id, 4) + Be32(uint32_t(data.size())) + data;
    if (pad && data.size() % 2) c += '\0';
    return c;
}

// The four type bytes count towards the FORM length, so they go in as the start of its data.
QByteArray Form(const char* type, const QByteArray& chunks, bool pad = true)
{
    return Chunk("FORM", QByteArray(type, 4) + chunks, pad);
}

TEST_F(IffTest, AiffFromFfmpeg)
{
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const QStringList variants[] = {
        {"-ac", "2", "-c:a", "pcm_s16be"},
        {"-ac", "1", "-c:a", "pcm_s24be", "-write_id3v2", "1", "-metadata", "title=Tune"},
    };
    for (const QStringList& v : variants) {
        // ffmpeg runs without -y and won't simply overwrite a file, so the output of the previous
        // round has to go first.
        QFile::remove(FilePath("out.aiff"));
        QByteArray file =
            RunTool("ffmpeg",
                    QStringList{"-v", "error", "-f", "lavfi", "-i", "sine=duration=0.4"} + v + QStringList{"out.aiff"},
                    "out.aiff");
        ASSERT_FALSE(file.isEmpty());
        ParseOutcome r = PlantAndParse(&RawFileSys::GetAiffSize, file);
        EXPECT_TRUE(r.Recognised);
        EXPECT_EQ(r.Info.Size, uint64_t(file.size()));
        EXPECT_EQ(r.SizeIsExact, 1);
    }
}

TEST_F(IffTest, AiffAnnotationDate)
{
    // One channel, 100 frames, 16 bits, then the rate as an 80-bit float: exponent 0x400E and
    // leading mantissa 0xAC44 give 44100. The 208 bytes of SSND below are 8 bytes of offset and
    // block size plus 100 frames of 2 bytes.
    QByteArray comm = Be16(1) + Be32(100) + Be16(16) + Bytes({0x40, 0x0E, 0xAC, 0x44}) + QByteArray(6, '\0');
    // Text stands before the date and a zero byte with padding after it, so the date has to be
    // found inside the annotation.
    QByteArray anno = QByteArray("Recorder: ") + "2010-05-03 14:22:01" + '\0' + QByteArray(12, '\0');
    QByteArray file = Form("AIFF", Chunk("COMM", comm) + Chunk("ANNO", anno) + Chunk("SSND", QByteArray(208, '\x05')));
    ParseOutcome r = PlantAndParse(&RawFileSys::GetAiffSize, file);
    ASSERT_TRUE(r.Recognised);
    EXPECT_EQ(r.Info.Size, uint64_t(file.size()));
    // The date is kept as year, month, day, hour, minute and second digits, while the display text
    // turns 14:22 into 02-22 PM.
    EXPECT_EQ(r.Info.InfoText, QByteArray("20100503142201"));
    EXPECT_EQ(r.InfoText, QStringLiteral("(May 03, 2010 02-22 PM)"));

    // An annotation without a date leaves the brackets empty.
    QByteArray noDate = Form("AIFF", Chunk("COMM", comm) + Chunk("ANNO", QByteArray(40, 'x')));
    EXPECT_EQ(PlantAndParse(&RawFileSys::GetAiffSize, noDate).InfoText, QStringLiteral("()"));
    // A FORM of another type is refused, although the container itself is well formed.
    EXPECT_FALSE(PlantAndParse(&RawFileSys::GetAiffSize, Form("WAVE", QByteArray(64, '\0'))).Recognised);
}

TEST_F(IffTest, DjvuFromDjvulibre)
{
    if (!HaveTool("c44") || !HaveTool("cjb2") || !HaveTool("djvm") || !HaveTool("convert"))
        GTEST_SKIP() << "djvulibre or convert missing";
    RunTool("convert", {"-size", "300x200", "gradient:red-blue", "p.ppm"}, "p.ppm");
    RunTool("convert", {"-size", "120x90", "gradient:", "-monochrome", "q.pbm"}, "q.pbm");
    // The bundle m.djvu holds p, q and p again, and its expected text is the size of q, the middle
    // page.
    struct Case {
        const char* file;
        const char* text;
    } cases[] = {{"p.djvu", "(300x200)"}, {"q.djvu", "(120x90)"}, {"m.djvu", "(120x90)"}};
    RunTool("c44", {"p.ppm", "p.djvu"}, "p.djvu");
    RunTool("cjb2", {"q.pbm", "q.djvu"}, "q.djvu");
    RunTool("djvm", {"-c", "m.djvu", "p.djvu", "q.djvu", "p.djvu"}, "m.djvu");
    for (const Case& c : cases) {
        QFile f(FilePath(QString::fromLatin1(c.file)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray file = f.readAll();
        ParseOutcome r = PlantAndParse(&RawFileSys::GetDjvuSize, file);
        EXPECT_TRUE(r.Recognised) << c.file;
        EXPECT_EQ(r.Info.Size, uint64_t(file.size())) << c.file;
        // The whole file is also reported as its own embedded image.
        EXPECT_EQ(r.Info.EmbeddedImageLength[0], uint32_t(file.size())) << c.file;
        EXPECT_EQ(r.InfoText, QString::fromLatin1(c.text)) << c.file;
    }
}

TEST_F(IffTest, IffImages)
{
    // Width and height lead the 20-byte header. Each picture below shares it, so one expected text
    // serves all the cases.
    QByteArray bmhd = Be16(320) + Be16(200) + QByteArray(16, '\0');
    QByteArray cmap(48, '\x30');
    QByteArray body(4000, '\x55');
    QByteArray basic =
        Form("ILBM", Chunk("BMHD", bmhd) + Chunk("CMAP", cmap) + Chunk("CAMG", Be32(0x800)) + Chunk("BODY", body));
    // The body begins past the first two sectors.
    QByteArray late = Form("ILBM", Chunk("BMHD", bmhd) + Chunk("ANNO", QByteArray(1500, 'a')) + Chunk("BODY", body));
    // An odd annotation padded to even, and a chunk after the body.
    QByteArray odd = Form("ILBM", Chunk("BMHD", bmhd) + Chunk("ANNO", QByteArray(11, 'a')) + Chunk("BODY", body) +
                                      Chunk("CRNG", QByteArray(8, '\x01')));
    // NAME has 5 bytes and no pad, so BODY starts at the odd offset 12 + 28 + 13 = 53. A walk that
    // always rounds up to even would miss it.
    QByteArray unpadded =
        Form("ILBM", Chunk("BMHD", bmhd) + Chunk("NAME", QByteArray(5, 'n'), false) + Chunk("BODY", body), false);
    // Without a body the file is still recognised and keeps its text, but gets size 0.
    QByteArray noBody = Form("ILBM", Chunk("BMHD", bmhd) + Chunk("CMAP", cmap));
    struct Case {
        const char* name;
        QByteArray file;
        uint64_t size;
    } cases[] = {
        {"basic", basic, uint64_t(basic.size())},
        {"body late", late, uint64_t(late.size())},
        {"odd chunk and trailing chunk", odd, uint64_t(odd.size())},
        {"unpadded chunk", unpadded, uint64_t(unpadded.size())},
        {"no body", noBody, 0},
    };
    for (const Case& c : cases) {
        ParseOutcome r = PlantAndParse(&RawFileSys::GetIffSize, c.file);
        EXPECT_TRUE(r.Recognised) << c.name;
        EXPECT_EQ(r.Info.Size, c.size) << c.name;
        EXPECT_EQ(r.InfoText, QStringLiteral("(320x200)")) << c.name;
    }
    // An unknown chunk type where the body should be refuses the file, which is stricter than a
    // missing body.
    EXPECT_FALSE(
        PlantAndParse(&RawFileSys::GetIffSize, Form("ILBM", Chunk("BMHD", bmhd) + Chunk("XYZW", body))).Recognised);
}

TEST_F(IffTest, RpsForms)
{
    // The expected size is 12 + 8 + 3000 = 3020 bytes. RPS1 below has the same layout and is
    // refused for its type.
    QByteArray rps = Form("RPS2", Chunk("DATA", QByteArray(3000, '\x01')));
    ParseOutcome r = PlantAndParse(&RawFileSys::GetRpsSize, rps);
    ASSERT_TRUE(r.Recognised);
    EXPECT_EQ(r.Info.Size, uint64_t(rps.size()));
    EXPECT_FALSE(
        PlantAndParse(&RawFileSys::GetRpsSize, Form("RPS1", Chunk("DATA", QByteArray(30, '\x01')))).Recognised);
}

}  // namespace
