/*
 * Tests the JPEG 2000 size parser on ImageMagick output and on hand-made files. MainHeader and
 * TilePart supply the pieces of a codestream, and Jp2 wraps them in the boxes of a complete file.
 * By leaving out lengths or adding odd segments, the cases show which structures the parser
 * follows, which it refuses and where it ends the file.
 */
#include "tests/formats_other/FormatFixture.h"

namespace {

class Jp2Test : public FormatFixture {};

// A box length counts its own 8 header bytes, so a payload of 4 bytes gives 12.
QByteArray Box(const char* type, const QByteArray& payload)
{
    return Be32(uint32_t(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// The length counts itself but not the marker: a body of 38 bytes gives 40.
QByteArray Segment(int marker, const QByteArray& body)
{
    return Be16(uint32_t(marker)) + Be16(uint32_t(body.size() + 2)) + body;
}

// A tile-part: SOT (tile index, Psot, part index, part count) and data.
QByteArray TilePart(int dataBytes, bool giveLength = true)
{
    // Filler of 0x11 contains no 0xFF, so the data can't look like a marker.
    QByteArray data = QByteArray(dataBytes, '\x11');
    // Psot runs from the SOT marker to the end of the data: 12 bytes of SOT segment, 2 of SOD
    // marker, then the data. With 300 data bytes it is 314. Zero stands for a length left open.
    uint32_t psot = giveLength ? uint32_t(12 + 2 + data.size()) : 0;
    return Segment(0xFF90, Be16(0) + Be32(psot) + Bytes({0, 1})) + Be16(0xFF93) + data;
}

// Signature, file type and header boxes of a 300 x 200 image, then the codestream box.
QByteArray Jp2(const QByteArray& codestream, bool boxLength = true)
{
    QByteArray head = Box("jP  ", Bytes({0x0D, 0x0A, 0x87, 0x0A})) + Box("ftyp", QByteArray("jp2 ") + Be32(0) + "jp2 ");
    // Height comes before width in this box, so 200 then 300 reads as 300x200.
    QByteArray ihdr = Box("ihdr", Be32(200) + Be32(300) + Be16(3) + Bytes({7, 7, 0, 0}));
    head += Box("jp2h", ihdr);
    QByteArray jp2c = Box("jp2c", codestream);
    // A box length of 0 means that the box runs to the end of the file, which leaves the
    // codestream to show where that is.
    if (!boxLength) jp2c.replace(0, 4, Be32(0));
    return head + jp2c;
}

// Start marker, then size, coding style and quantisation segments, with extra slipped in before
// the last. The size segment is all zeros, so the 300x200 that the tests expect can't come from
// here, only from the ihdr box.
QByteArray MainHeader(const QByteArray& extra = {})
{
    return Be16(0xFF4F) + Segment(0xFF51, QByteArray(38, '\0')) + Segment(0xFF52, QByteArray(10, '\x01')) + extra +
           Segment(0xFF5C, QByteArray(5, '\x22'));
}

TEST_F(Jp2Test, ImageMagickFilesAreSizedToTheEndMarker)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "convert missing";
    struct Case {
        const char* size;
        // At a width of 10000 no text is expected, while the size must still be right.
        const char* expectText;
    } cases[] = {{"64x48", "(64x48)"}, {"700x500", "(700x500)"}, {"10000x4", ""}};
    for (const Case& c : cases) {
        QByteArray file =
            RunTool("convert", {"-size", c.size, "gradient:red-blue", "-quality", "40", "out.jp2"}, "out.jp2");
        ASSERT_FALSE(file.isEmpty());
        ParseOutcome r = PlantAndParse(&RawFileSys::GetJp2Size, file);
        EXPECT_TRUE(r.Recognised) << c.size;
        EXPECT_EQ(r.Info.Size, uint64_t(file.size())) << c.size;
        EXPECT_EQ(r.Info.EmbeddedImageLength[0], uint32_t(file.size()));
        EXPECT_EQ(r.InfoText, QString::fromLatin1(c.expectText));
    }
}

TEST_F(Jp2Test, HandMadeCodestreams)
{
    QByteArray oneTile = MainHeader() + TilePart(300) + Be16(0xFFD9);
    struct Case {
        const char* name;
        QByteArray file;
        bool recognised;
        int64_t size;  // -1: the file's length
    } cases[] = {
        {"minimal", Jp2(oneTile), true, -1},
        {"two tile-parts", Jp2(MainHeader() + TilePart(100) + TilePart(700) + Be16(0xFFD9)), true, -1},
        // A component coding style segment in the main header is standard.
        {"coc segment", Jp2(MainHeader(Segment(0xFF53, Bytes({0, 0, 5, 4, 4, 0, 1}))) + TilePart(50) + Be16(0xFFD9)),
         true, -1},
        // The last tile-part may leave its length open: the box length or the end marker bounds it.
        {"open last tile, box length", Jp2(MainHeader() + TilePart(100) + TilePart(400, false) + Be16(0xFFD9)), true,
         -1},
        {"open last tile, no box length",
         Jp2(MainHeader() + TilePart(100) + TilePart(400, false) + Be16(0xFFD9), false), true, -1},
        {"no tile-part", Jp2(MainHeader()), false, 0},
        {"bare codestream", oneTile, false, 0},
        // A segment length below 2 would not advance the walk.
        {"zero segment length", Jp2(Be16(0xFF4F) + Be16(0xFF51) + Be16(0) + QByteArray(64, '\0')), false, 0},
        {"unknown marker in main header", Jp2(MainHeader(Segment(0xFF30, {})) + TilePart(20) + Be16(0xFFD9)), false, 0},
    };
    for (const Case& c : cases) {
        ParseOutcome r = PlantAndParse(&RawFileSys::GetJp2Size, c.file);
        EXPECT_EQ(r.Recognised, c.recognised) << c.name;
        // Refused files are compared on recognition alone.
        if (!c.recognised) continue;
        EXPECT_EQ(r.Info.Size, uint64_t(c.size < 0 ? c.file.size() : c.size)) << c.name;
        EXPECT_EQ(r.InfoText, QStringLiteral("(300x200)")) << c.name;
    }
}

TEST_F(Jp2Test, FilesBackToBackAreSizedAsOne)
{
    // The second file follows the first end marker directly, and the expected size covers both.
    QByteArray one = Jp2(MainHeader() + TilePart(100) + Be16(0xFFD9));
    ParseOutcome r = PlantAndParse(&RawFileSys::GetJp2Size, one + one);
    ASSERT_TRUE(r.Recognised);
    EXPECT_EQ(r.Info.Size, uint64_t(2 * one.size()));
}

}  // namespace
