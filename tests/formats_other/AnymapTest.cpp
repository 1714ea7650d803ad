/*
 * Checks the size parsers for anymaps, Paint Shop Pro files and AJP files against input whose
 * exact length is known. The bytes come from ImageMagick or are put together by hand, then go with
 * a pointer to the parser into PlantAndParse, and the outcome is compared with the length of the
 * input. The hand-made tests also feed in damaged or incomplete headers that must be refused. No
 * test depends on the result of another.
 */
#include "tests/formats_other/FormatFixture.h"

namespace {

class AnymapTest : public FormatFixture {};

TEST_F(AnymapTest, ImageMagickAnymaps)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "convert missing";
    struct Case {
        QStringList args;
        const char* out;
        const char* text;
    } cases[] = {
        {{"-size", "200x100", "gradient:", "-depth", "8"}, "out.pgm", "(200x100)"},
        {{"-size", "200x100", "gradient:", "-depth", "16"}, "out.pgm", "(200x100)"},
        // Widths of one or two digits fit neither fixed-width form.
        {{"-size", "7x5", "gradient:", "-depth", "8"}, "out.pgm", "(7x5)"},
        {{"-size", "100x1000", "gradient:", "-depth", "8"}, "out.pgm", "(100x1000)"},
        {{"-size", "33x7", "plasma:", "-depth", "8"}, "out.ppm", "(33x7)"},
        {{"-size", "33x7", "gradient:", "-monochrome"}, "out.pbm", "(33x7)"},
    };
    for (const Case& c : cases) {
        // The output name comes last on the command line, and its extension picks the anymap kind.
        QByteArray file =
            RunTool("convert", c.args + QStringList{QString::fromLatin1(c.out)}, QString::fromLatin1(c.out));
        ASSERT_FALSE(file.isEmpty());
        // One parser serves all three kinds: 33x7 takes 693 bytes in colour at 8 bits, but 35 as a
        // bitmap, where each row is padded to 5 whole bytes.
        ParseOutcome r = PlantAndParse(&RawFileSys::GetPgmSize, file);
        std::string name = c.args.join(' ').toStdString();
        EXPECT_TRUE(r.Recognised) << name;
        EXPECT_EQ(r.Info.Size, uint64_t(file.size())) << name;
        EXPECT_EQ(r.InfoText, QString::fromLatin1(c.text)) << name;
        EXPECT_EQ(r.Info.EmbeddedImageLength[0], uint32_t(r.Info.Size)) << name;
    }
}

TEST_F(AnymapTest, GraymapHeaderForms)
{
    // The raster begins after the one white-space byte that ends the header.
    struct Case {
        const char* header;
        // Counts raster bytes rather than pixels: a maximum of 65535 needs two bytes a sample, so
        // 640 x 480 gives 614,400.
        uint64_t pixels;
        bool sized;
    } cases[] = {
        {"P5\n640 480\n255\n", 640 * 480, true},
        {"P5\n640 480 255 ", 640 * 480, true},
        {"P5\n1024 1024 255 ", 1024 * 1024, true},
        {"P5\n640 480\n65535\n", 640 * 480 * 2, true},
        {"P5\n# made by hand\n640 480\n255\n", 640 * 480, true},
        {"P5\n# made by hand\n64 48\n255\n", 64 * 48, true},
        {"P5 7 3\t255\r", 21, true},
        // Only the magic: taken, but with no size.
        {"P5\nxyz", 0, false},
    };
    for (const Case& c : cases) {
        // The filler 0x80 is neither a digit nor white space, so the raster cannot pass for more
        // header.
        QByteArray file = QByteArray(c.header) + QByteArray(int(c.pixels), '\x80');
        ParseOutcome r = PlantAndParse(&RawFileSys::GetPgmSize, file);
        EXPECT_TRUE(r.Recognised) << c.header;
        EXPECT_EQ(r.Info.Size, c.sized ? uint64_t(file.size()) : 0u) << c.header;
    }
    EXPECT_FALSE(PlantAndParse(&RawFileSys::GetPgmSize, QByteArray("P7\n64 48\n255\n")).Recognised);
}

// The total leaves out the 10 bytes of marker, id and length, so a block takes total + 10 bytes.
// The marker needs its explicit length because it ends in a zero byte.
QByteArray PspBlock(int id, uint32_t total)
{
    return QByteArray("~BK\0", 4) + Le16(uint32_t(id)) + Le32(total) + QByteArray(int(total), '\x09');
}

TEST_F(AnymapTest, PaintShopProBlocks)
{
    // The head is 36 bytes, and the blocks add 110, 2,010 and 50,010, which makes 52,166.
    QByteArray head = QByteArray("Paint Shop Pro Image File\n\x1a", 27) + QByteArray(5, '\0') + Le16(5) + Le16(0);
    QByteArray file = head + PspBlock(0, 100) + PspBlock(1, 2000) + PspBlock(2, 50000);
    ParseOutcome r = PlantAndParse(&RawFileSys::GetPspSize, file);
    ASSERT_TRUE(r.Recognised);
    EXPECT_EQ(r.Info.Size, 52166u);
    EXPECT_EQ(r.Info.EmbeddedImageLength[0], 52166u);
    // Blocks beyond the first 20 MiB belong to the file too.
    QByteArray big = head + PspBlock(0, 21u << 20) + PspBlock(1, 300);
    EXPECT_EQ(PlantAndParse(&RawFileSys::GetPspSize, big).Info.Size, uint64_t(big.size()));
    // Zeros stand where the first block marker belongs, so a good head alone is not enough.
    EXPECT_FALSE(PlantAndParse(&RawFileSys::GetPspSize, head + QByteArray(64, '\0')).Recognised);
}

// Both texts overwrite as many bytes as they hold, which keeps the record at 712 bytes.
QByteArray AjpRecord(const char* keyword, const char* name = "")
{
    QByteArray r(712, '\0');
    r.replace(0, int(qstrlen(keyword)), keyword);
    r.replace(132, int(qstrlen(name)), name);
    return r;
}

TEST_F(AnymapTest, AjpRecords)
{
    // The header is as long as a record, so the file is 4 x 712 = 2,848 bytes. The zeroed record
    // planted after it has no keyword and is not counted.
    QByteArray header = QByteArray("A J P 1 ") + QByteArray(704, '\0');
    QByteArray file = header + AjpRecord("Image", "title.gif") + AjpRecord("Width") + AjpRecord("Frame");
    ParseOutcome r = PlantAndParse(&RawFileSys::GetAjpSize, file + QByteArray(712, '\0'));
    ASSERT_TRUE(r.Recognised);
    EXPECT_EQ(r.Info.Size, 2848u);
    EXPECT_EQ(r.SizeIsExact, 1);
    EXPECT_EQ(r.InfoText, QStringLiteral("title.gif"));
    EXPECT_FALSE(PlantAndParse(&RawFileSys::GetAjpSize, header + QByteArray(712, '\0')).Recognised);
}

}  // namespace
