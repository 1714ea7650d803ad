#include "tests/formats_other/FormatFixture.h"

#include "platform/Source.h"

#include <memory>

namespace {

class DocumentsTest : public FormatFixture {};

TEST_F(DocumentsTest, ImageMagickPsdFilesAreSizedWhole)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "convert missing";
    const QStringList variants[] = {
        {"-depth", "8", "-compress", "none"},
        {"-depth", "8", "-compress", "RLE"},
        // Two bytes a sample: the raw data is twice as long as the pixel count.
        {"-depth", "16", "-compress", "none"},
        {"-depth", "16", "-compress", "RLE"},
        {"-colorspace", "gray", "-depth", "8", "-compress", "RLE"},
    };
    // The large-document form (64-bit section lengths, 32-bit row counts) too.
    for (const char* out : {"out.psd", "out.psb"}) {
        for (const QStringList& v : variants) {
            std::string name = v.join(' ').toStdString() + " " + out;
            QByteArray file = RunTool("convert", QStringList{"-size", "170x50", "plasma:"} + v + QStringList{out}, out);
            ASSERT_FALSE(file.isEmpty());
            ParseOutcome r = PlantAndParse(&RawFileSys::GetPsdSize, file);
            EXPECT_TRUE(r.Recognised) << name;
            EXPECT_EQ(r.Info.Size, uint64_t(file.size())) << name;
        }
    }
}

// An 8-bit raw RGB document whose colour-mode data is longer than the first
// window and whose slices resource names the group.
QByteArray HandMadePsd(int nameLength, uint16_t compression = 0)
{
    QByteArray head =
        QByteArray("8BPS") + Be16(1) + QByteArray(6, '\0') + Be16(3) + Be32(20) + Be32(30) + Be16(8) + Be16(3);
    QByteArray colourMode(6000, '\x05');
    QByteArray slices = Be32(6) + QByteArray(16, '\0') + Be32(uint32_t(nameLength));
    for (int i = 0; i < nameLength; ++i) slices += Be16('a' + i % 26);
    slices += Be32(0);
    QByteArray resources = QByteArray("8BIM") + Be16(0x03ED) + Be16(0) + Be32(16) + QByteArray(16, '\x01');
    resources += QByteArray("8BIM") + Be16(0x041A) + Be16(0) + Be32(uint32_t(slices.size())) + slices;
    if (slices.size() % 2) resources += '\0';
    QByteArray file =
        head + Be32(uint32_t(colourMode.size())) + colourMode + Be32(uint32_t(resources.size())) + resources;
    file += Be32(0);  // no layers
    file += Be16(compression) + QByteArray(3 * 20 * 30, '\x40');
    return file;
}

TEST_F(DocumentsTest, HandMadePsd)
{
    QByteArray file = HandMadePsd(200);
    ParseOutcome r = PlantAndParse(&RawFileSys::GetPsdSize, file);
    ASSERT_TRUE(r.Recognised);
    EXPECT_EQ(r.Info.Size, uint64_t(file.size()));
    ASSERT_EQ(r.InfoText.size(), 127);
    EXPECT_TRUE(r.InfoText.startsWith(QStringLiteral("abcdefghij")));

    EXPECT_EQ(PlantAndParse(&RawFileSys::GetPsdSize, HandMadePsd(5)).InfoText, QStringLiteral("abcde"));
    EXPECT_FALSE(PlantAndParse(&RawFileSys::GetPsdSize, HandMadePsd(5, 2)).Recognised);  // zip data: no length
    QByteArray noResources = file;
    noResources.replace(6030 + 4, 4, "XXXX");
    EXPECT_FALSE(PlantAndParse(&RawFileSys::GetPsdSize, noResources).Recognised);
}

TEST_F(DocumentsTest, UnreadableSectorInTheRowTableIsNoData)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "convert missing";
    QByteArray file =
        RunTool("convert", {"-size", "400x300", "plasma:", "-depth", "8", "-compress", "RLE", "out.psd"}, "out.psd");
    ASSERT_FALSE(file.isEmpty());
    QString image = Plant(file);
    ParseOutcome good = Parse(&RawFileSys::GetPsdSize, image);
    ASSERT_TRUE(good.Recognised);
    ASSERT_EQ(good.Info.Size, uint64_t(file.size()));
    // The image data's row table (2 bytes a row of each channel, 1,800 bytes
    // here) runs over an unreadable sector: reading zeros there would size the file short.
    auto be32 = [&](qsizetype at) {
        return uint32_t(uint8_t(file[at])) << 24 | uint8_t(file[at + 1]) << 16 | uint8_t(file[at + 2]) << 8 |
               uint8_t(file[at + 3]);
    };
    uint64_t layers = 34 + be32(26) + be32(30 + be32(26));
    uint64_t table = layers + 4 + be32(qsizetype(layers)) + 2;
    std::shared_ptr<Source> disk = FileSource::Open(image.toStdString());
    ASSERT_TRUE(disk);
    uint64_t bad = kSector + (table + 1000) / 512;
    SourceCache::Instance().Register(image.toStdString(),
                                     std::make_shared<FaultySource>(disk, std::set<uint64_t>{bad}));
    EXPECT_FALSE(Parse(&RawFileSys::GetPsdSize, image).Recognised);
}

TEST_F(DocumentsTest, TgaFiles)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "convert missing";
    // Written without a footer: the file ends at its pixels.
    for (const char* type : {"TrueColor", "TrueColorAlpha", "Grayscale"}) {
        QByteArray file = RunTool("convert", {"-size", "37x23", "plasma:", "-type", type, "out.tga"}, "out.tga");
        ASSERT_FALSE(file.isEmpty());
        ParseOutcome r = PlantAndParse(&RawFileSys::GetTgaSize, file);
        EXPECT_TRUE(r.Recognised) << type;
        EXPECT_EQ(r.Info.Size, uint64_t(file.size())) << type;
    }
    QByteArray rle = RunTool("convert", {"-size", "37x23", "plasma:", "-compress", "RLE", "rle.tga"}, "rle.tga");
    EXPECT_FALSE(PlantAndParse(&RawFileSys::GetTgaSize, rle).Recognised);
}

TEST_F(DocumentsTest, TgaFootersAreKept)
{
    QByteArray head = Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + Le16(40) + Le16(30) + Bytes({32, 8});
    QByteArray pixels(40 * 30 * 4, '\x7F');
    uint32_t pixelsEnd = uint32_t(18 + pixels.size());
    QByteArray footer = QByteArray("TRUEVISION-XFILE.") + '\0';

    QByteArray plain = head + pixels + Le32(0) + Le32(0) + footer;
    // The extension area right after the pixels, a postage stamp after it, then the footer.
    QByteArray ext = Le16(495) + QByteArray(493, '\0');
    ext.replace(486, 4, Le32(pixelsEnd + 495));
    QByteArray stamp = Bytes({8, 8}) + QByteArray(8 * 8 * 4, '\x10');
    QByteArray extended = head + pixels + ext + stamp + Le32(pixelsEnd) + Le32(0) + footer;
    QByteArray huge = Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + Le16(8192) + Le16(8192) + Bytes({32, 0});

    struct Case {
        const char* name;
        QByteArray file;
        uint64_t size;
    } cases[] = {
        {"footer after pixels", plain, uint64_t(plain.size())},
        {"extension area", extended, uint64_t(extended.size())},
        // Sized by its pixels, not clamped at 40 MiB.
        {"8192 x 8192 x 32", huge, 18 + 8192ull * 8192 * 4},
    };
    for (const Case& c : cases) {
        ParseOutcome r = PlantAndParse(&RawFileSys::GetTgaSize, c.file);
        EXPECT_TRUE(r.Recognised) << c.name;
        EXPECT_EQ(r.Info.Size, c.size) << c.name;
    }
}

// An InDesign file: master pages, the page tables at 32768 and 36864 naming
// the last database page, then the XMP stream in its own pages.
QByteArray HandMadeIndd(bool little, uint32_t lastPage, int packetBody)
{
    QByteArray file = Noise(16, 3) + "DOCUMENT" + char(little ? 1 : 2);
    file.resize(32768);
    QByteArray table(4096, '\0');
    table.replace(400, 4, Le32(lastPage - 3));
    file += table;
    table.replace(1000, 4, Le32(lastPage));
    file += table;
    file.resize((lastPage + 1) * 4096, '\x33');
    QByteArray packet = QByteArray("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>") + QByteArray(packetBody, ' ') +
                        "<?xpacket end='w'?>";
    uint32_t n = uint32_t(packet.size());
    file += Noise(32, 5) + (little ? Le32(n) : Be32(n)) + packet + Noise(32, 6);
    file.resize((file.size() + 4095) / 4096 * 4096, '\0');
    return file;
}

TEST_F(DocumentsTest, InDesignDocuments)
{
    QByteArray midPage = HandMadeIndd(true, 11, 2000);
    // The packet ends 20 bytes into a page: that page is part of the file.
    QByteArray firstSector = HandMadeIndd(false, 11, 4096 - 36 - 69 + 20);
    QByteArray noTrailer = midPage;
    noTrailer.replace(noTrailer.indexOf("<?xpacket end="), 5, "XXXXX");
    QByteArray notDocument = midPage;
    notDocument.replace(16, 8, "DOCUMENX");
    struct Case {
        const char* name;
        QByteArray file;
        bool recognised;
    } cases[] = {
        {"mid page", midPage, true},
        {"first sector of a page", firstSector, true},
        {"no trailer", noTrailer, false},
        {"not a document", notDocument, false},
    };
    for (const Case& c : cases) {
        ParseOutcome r = PlantAndParse(&RawFileSys::GetInddSize, c.file);
        EXPECT_EQ(r.Recognised, c.recognised) << c.name;
        if (c.recognised) {
            EXPECT_EQ(r.Info.Size, uint64_t(c.file.size())) << c.name;
        }
    }
}

TEST_F(DocumentsTest, PictWithQuickTimeJpeg)
{
    // Picture frame, version and header opcodes, then the compressed QuickTime
    // opcode (8200) at 62 with its data length at 64 and the image description at 136.
    QByteArray jpeg = Bytes({0xFF, 0xD8}) + QByteArray(900, '\x21') + Bytes({0xFF, 0xD9});
    QByteArray data = QByteArray(68, '\0') + Be32(86) + "jpeg" + QByteArray(78, '\0') + jpeg;
    QByteArray file = Be16(0) + QByteArray(8, '\0') + Be16(0x0011) + Be16(0x02FF) + Be16(0x0C00) + QByteArray(24, '\0');
    file += Be16(0x001E) + Be16(0x0001) + Be16(10) + QByteArray(8, '\0');
    file += Be16(0x00A0) + Be16(0x0082) + Be16(0x00A0) + Be16(0x0083);  // two short comments
    file += Be16(0x8200) + Be32(uint32_t(data.size())) + data + Be16(0x00FF);
    ParseOutcome r = PlantAndParse(&RawFileSys::GetPctSize, file);
    ASSERT_TRUE(r.Recognised);
    // The rule runs past the end opcode by a margin, which does no harm.
    EXPECT_EQ(r.Info.Size, uint64_t(data.size()) + 196);
    EXPECT_GE(r.Info.Size, uint64_t(file.size()));

    if (!HaveTool("convert")) GTEST_SKIP() << "convert missing";
    QByteArray plain = RunTool("convert", {"-size", "20x10", "gradient:", "out.pict"}, "out.pict");
    EXPECT_FALSE(PlantAndParse(&RawFileSys::GetPctSize, plain).Recognised);
}

}  // namespace
