/*
 * Checks where RawFileSys::GetJpegSize ends a JPEG, and which flags, texts and embedded images it
 * reports with that size. Parse plants the bytes, runs a fresh parser on them and gathers the
 * outputs, some of which arrive through ParseArgs and some as members of the parser. Files from
 * ImageMagick and exiftool cover intact structures, and these are also cut, joined or altered to
 * show how the walk stops. DamagedFiles builds its input by hand and needs no outside tool.
 */
#include "FormatTestUtil.h"

class JpegTest : public FormatTest {
protected:
    struct Result {
        bool ok;
        FoundFileInfo info;
        uint8_t exact;
        QString text;
        bool foreign, checked;
    };
    Result Parse(const QByteArray& file)
    {
        RawFileSys fs;
        // Zeroed first, so exact reads 0 when the parser never writes through the pointer set
        // below.
        Result r{};
        ParseArgs args;
        args.SizeIsExact = &r.exact;
        r.ok = fs.GetJpegSize(r.info, Plant(file), 16, args);
        r.text = fs.CarvedInfoText;
        r.foreign = fs.SizeEndsAtForeignData;
        r.checked = fs.SizeChecked;
        return r;
    }
};

// Scan data holds only stuffed bytes, restarts and fill bytes: another
// marker there (another file's start above all) ends the file at the sector
// that holds it, while the segments between a progressive file's scans and
// fill bytes before its end marker continue it.
TEST_F(JpegTest, ScanDataEndsWhereAnotherFilesMarkerStands)
{
    SKIP_WITHOUT("convert");
    const QString b = Path(QStringLiteral("b.jpg")), p = Path(QStringLiteral("p.jpg"));
    ASSERT_TRUE(Run(QStringLiteral("convert"), {"-size", "640x480", "-seed", "1", "plasma:", "-quality", "90", b}));
    ASSERT_TRUE(Run(QStringLiteral("convert"), {"-size", "640x480", "-seed", "2", "plasma:", "-interlace", "JPEG", p}));
    const QByteArray base = ReadFile(b), prog = ReadFile(p);
    // Dividing and multiplying by 512 rounds down to a whole sector, so that the JPEG joined on
    // starts at a sector boundary. A file of 100000 bytes would give half = 49664.
    const qsizetype half = base.size() / 2 / 512 * 512, twoThirds = prog.size() * 2 / 3 / 512 * 512;
    QByteArray frame = base;  // a frame header inside the scan data, mid-sector
    // The marker stands 100 bytes into its sector, yet the expected size is half, the start of
    // that sector, and not the marker's own offset.
    frame[half + 100] = char(0xFF);
    frame[half + 101] = char(0xC0);
    QByteArray fill = base;
    // The last two bytes are the end marker FF D9, so the fill bytes go directly before it and
    // count in the size.
    fill.insert(fill.size() - 2, QByteArray(3, char(0xFF)));
    struct Row {
        const char* what;
        QByteArray file;
        uint64_t size;
        bool foreign;
    } rows[] = {
        {"whole", base, uint64_t(base.size()), false},
        {"progressive whole", prog, uint64_t(prog.size()), false},
        {"fill bytes before the end", fill, uint64_t(fill.size()), false},
        {"first fragment, then a JPEG", base.left(half) + base, uint64_t(half), true},
        {"progressive fragment, then a JPEG", prog.left(twoThirds) + base, uint64_t(twoThirds), true},
        {"a frame header in the scan data", frame, uint64_t(half), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Result r = Parse(row.file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.info.Size, row.size);
        // Cut fragments count as exact too. What sets them apart is the foreign flag, with checked
        // as its opposite in these rows.
        EXPECT_EQ(r.exact, 1);
        EXPECT_EQ(r.foreign, row.foreign);
        EXPECT_EQ(r.checked, !row.foreign);
    }
}

// Files as ImageMagick writes them are carved byte for byte and sized exactly.
TEST_F(JpegTest, ImageMagickFilesAreExact)
{
    SKIP_WITHOUT("convert");
    // Close to the 65535 that a two-byte segment length can hold, so the walk must step over more
    // than 117 sectors before it gets to the scan.
    QByteArray bigComment(60000, 'c');
    struct Row {
        const char* name;
        QStringList args;
        const char* dims;
    } rows[] = {
        {"plasma1.jpg", {"-size", "2000x1500", "-seed", "1", "plasma:"}, "(2000x1500)"},
        {"plasma2.jpg", {"-size", "2000x1500", "-seed", "2", "plasma:", "-quality", "95"}, "(2000x1500)"},
        {"plasma3.jpg", {"-size", "2000x1500", "-seed", "3", "plasma:", "-sampling-factor", "4:4:4"}, "(2000x1500)"},
        {"progressive.jpg", {"-size", "800x600", "-seed", "4", "plasma:", "-interlace", "JPEG"}, "(800x600)"},
        {"comment.jpg",
         {"-size", "320x240", "-seed", "5", "plasma:", "-set", "comment", QString::fromLatin1(bigComment)},
         "(320x240)"},
        {"wide.jpg", {"-size", "10000x8", "xc:gray"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString out = Path(QString::fromLatin1(row.name));
        ASSERT_TRUE(Run(QStringLiteral("convert"), QStringList(row.args) << out));
        QByteArray file = ReadFile(out);
        Result r = Parse(file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.info.Size, static_cast<uint64_t>(file.size()));
        EXPECT_EQ(r.exact, 1);
        // Without a thumbnail the first embedded image is the JPEG itself, from offset 0 to its
        // end. ExifTextsAndThumbnail expects the thumbnail in this slot instead.
        EXPECT_EQ(r.info.EmbeddedImageOffset[0], 0u);
        EXPECT_EQ(r.info.EmbeddedImageLength[0], r.info.Size);
        // The picture 10000 pixels wide gets no dimension text, though its size is still found.
        EXPECT_EQ(r.text, QString::fromLatin1(row.dims));
    }
}

// EXIF from exiftool: date, maker and model, and the thumbnail as the first preview.
TEST_F(JpegTest, ExifTextsAndThumbnail)
{
    SKIP_WITHOUT("convert");
    SKIP_WITHOUT("exiftool");
    QString img = Path(QStringLiteral("camera.jpg"));
    QString thumb = Path(QStringLiteral("thumb.jpg"));
    ASSERT_TRUE(Run(QStringLiteral("convert"), {"-size", "640x480", "-seed", "9", "plasma:", img}));
    ASSERT_TRUE(Run(QStringLiteral("convert"), {"-size", "160x120", "-seed", "9", "plasma:", thumb}));
    // With "<=" exiftool takes the tag's value from the named file. It changes img in place, so
    // the file must be read back after this call.
    ASSERT_TRUE(Run(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-Make=Canon", "-Model=Canon EOS 60D",
                                                 "-ModifyDate=2009:03:04 14:15:00", "-ThumbnailImage<=" + thumb, img}));
    QByteArray file = ReadFile(img);
    QByteArray thumbBytes = ReadFile(thumb);
    Result r = Parse(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.Size, static_cast<uint64_t>(file.size()));
    EXPECT_EQ(r.exact, 1);
    EXPECT_EQ(r.info.InfoText, QByteArray("20090304141500"));
    // The maker is not repeated before a model that already begins with it. Just the start of the
    // text is compared, so more may follow the dimensions.
    EXPECT_TRUE(r.text.startsWith(QStringLiteral("(Mar 04, 2009 02-15 PM)Canon EOS 60D(640x480)")))
        << r.text.toStdString();
    qsizetype at = file.indexOf(thumbBytes);
    // Rules out -1 for a thumbnail that was not found, which the cast below would turn into a huge
    // offset.
    ASSERT_GT(at, 0);
    EXPECT_EQ(r.info.EmbeddedImageOffset[0], static_cast<uint64_t>(at));
    EXPECT_EQ(r.info.EmbeddedImageLength[0], static_cast<uint32_t>(thumbBytes.size()));
}

// Hand-made structures: starts that are no JPEG, a scan that never ends.
TEST_F(JpegTest, DamagedFiles)
{
    // The segment length 0x10 counts its own two bytes but not the marker, so the segment ends at
    // 2 + 2 + 16 = 20, the size of this array.
    QByteArray app0("\xFF\xD8\xFF\xE0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20);
    QByteArray sos("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    {  // No APP segment first: not taken.
        Result r = Parse(QByteArray("\xFF\xD8\xFF\xDB\x00\x43", 6) + QByteArray(600, '\0'));
        EXPECT_FALSE(r.ok);
    }
    {  // Tables first: taken only when the walk up to the scan is a JPEG's.
        // Length 0x43 is 67: two bytes for itself, one for the table's precision and number, and
        // 64 values.
        const QByteArray dqt = QByteArray("\xFF\xDB\x00\x43\x00", 5) + QByteArray(64, '\x10');
        // Height and width are both 0x0010, which gives the text (16x16) expected below.
        const QByteArray sof = QByteArray("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00", 13);
        // Sixteen counts, 1 and fifteen zeros, announce a single code, so one value byte follows
        // and the length is 2 + 1 + 16 + 1 = 20.
        const QByteArray dht = QByteArray("\xFF\xC4\x00\x14\x00\x01", 6) + QByteArray(15, '\0') + QByteArray(1, '\x05');
        const QByteArray body = sos + QByteArray(3000, '\x5A') + QByteArray("\xFF\xD9", 2);
        const QByteArray soi("\xFF\xD8", 2);
        struct Case {
            const char* What;
            QByteArray File;
            bool Taken;
        };
        // Refused rows break one rule of the tables or the order. Length 0x50 leaves 78 bytes, one
        // table of 65 and 13 that make no second one. The counts FF FF 2E already add up to 556
        // codes, while a length of 20 has room for one value.
        const Case cases[] = {
            {"tables, frame, scan", soi + dqt + sof + dht + body, true},
            {"Huffman table first", soi + dht + dqt + sof + body, true},
            {"APP11 first", soi + QByteArray("\xFF\xEB\x00\x06JPXT", 8) + dqt + sof + dht + body, true},
            {"random after FF DB", soi + QByteArray("\xFF\xDB", 2) + RandomBytes(3000, 3), false},
            {"table length past its tables", soi + QByteArray("\xFF\xDB\x00\x50\x00", 5) + RandomBytes(3000, 4), false},
            {"no frame header before the scan", soi + dqt + dht + body, false},
            {"Huffman table of 300 codes",
             soi + QByteArray("\xFF\xC4\x00\x14\x00\xFF\xFF\x2E", 8) + RandomBytes(3000, 5), false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            Result r = Parse(c.File);
            EXPECT_EQ(r.ok, c.Taken);
            if (c.Taken) {
                EXPECT_EQ(r.info.Size, uint64_t(c.File.size()));
                EXPECT_EQ(r.exact, 1);
                EXPECT_EQ(r.text, QStringLiteral("(16x16)"));
            }
        }
    }
    {  // FF D9 split over a 1 MiB read boundary is found.
        QByteArray file = app0 + sos;
        uint64_t endOfRead = 1 << 20;  // the first search read starts at sector 0 of the file
        // Puts FF at offset 1048575, the last byte of the first read, and D9 at 1048576, the first
        // of the next. A search that looks at single reads would miss the pair; the size including
        // D9 is 1048577.
        file += QByteArray(static_cast<int>(endOfRead - 1 - file.size()), '\x12');
        file += QByteArray("\xFF\xD9", 2);
        Result r = Parse(file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.info.Size, endOfRead + 1);
        EXPECT_EQ(r.exact, 1);
    }
    {  // A corrupt length lands on an unlisted marker: taken up to there, not exact.
        QByteArray file = app0 + QByteArray("\xFF\xDB\x00\x04\xAB\xCD\x77\x77", 8) + QByteArray(600, '\x01');
        Result r = Parse(file);
        ASSERT_TRUE(r.ok);
        // The length 4 leads from offset 20 to 20 + 2 + 4 = 26, where 77 77 stands in place of a
        // marker. The expected size ends one byte after that offset.
        EXPECT_EQ(r.info.Size, 27u);
        EXPECT_EQ(r.exact, 0);
    }
}

// A Multi-Picture file: the second image after the primary one's end is part
// of the file (cameras keep their large preview there).
TEST_F(JpegTest, MultiPictureImagesFollowThePrimary)
{
    SKIP_WITHOUT("convert");
    QString a = Path(QStringLiteral("primary.jpg")), b = Path(QStringLiteral("second.jpg"));
    ASSERT_TRUE(Run(QStringLiteral("convert"), {"-size", "320x240", "-seed", "1", "plasma:", a}));
    ASSERT_TRUE(Run(QStringLiteral("convert"), {"-size", "160x120", "-seed", "2", "plasma:", b}));
    QByteArray primary = ReadFile(a), second = ReadFile(b);
    ASSERT_EQ(primary.mid(0, 4), QByteArray("\xFF\xD8\xFF\xE0", 4));
    // The length field sits at offset 4 and counts itself, so a length of 16 puts the end at 20.
    // The new segment is inserted there.
    int app0End = 4 + ((uint8_t(primary[4]) << 8) | uint8_t(primary[5]));
    auto le16 = [](uint16_t v) { return QByteArray(1, char(v)) + QByteArray(1, char(v >> 8)); };
    auto le32 = [](uint32_t v) { return QByteArray(1, char(v)) + char(v >> 8) + char(v >> 16) + char(v >> 24); };
    // MPF segment: identifier, little-endian TIFF header, one IFD with the MP entry list.
    QByteArray tiffPart = QByteArray("II\x2A\x00", 4) + le32(8) + le16(3);
    tiffPart += le16(0xB000) + le16(7) + le32(4) + QByteArray("0100", 4);
    tiffPart += le16(0xB001) + le16(4) + le32(1) + le32(2);
    // Two entries of 16 bytes make 32. They start right behind the IFD, at 8 for the TIFF header +
    // 2 for the count + 3 * 12 for the fields + 4 for the next-IFD link = 50.
    tiffPart += le16(0xB002) + le16(7) + le32(32) + le32(8 + 2 + 36 + 4);
    tiffPart += le32(0);
    // The entries are not appended yet, so their 32 bytes are added by hand: 2 + 4 + 50 + 32 = 88.
    // They need fileLen, which in turn depends on this length.
    int segLen = 2 + 4 + tiffPart.size() + 32;
    int fileLen = primary.size() + 2 + segLen;
    // Offsets in the entries count from the TIFF header, not from the start of the file. That
    // header lies 8 bytes after app0End, behind the marker, the length and the identifier.
    uint32_t secondOffset = static_cast<uint32_t>(fileLen - (app0End + 8));
    // The first entry describes the primary image with the inserted segment, at offset 0; the
    // second gives the size and offset of the image appended after it.
    tiffPart += le32(0x030000) + le32(uint32_t(fileLen)) + le32(0) + le32(0);
    tiffPart += le32(0) + le32(uint32_t(second.size())) + le32(secondOffset) + le32(0);
    QByteArray app2 =
        QByteArray("\xFF\xE2", 2) + char(segLen >> 8) + char(segLen & 0xFF) + QByteArray("MPF\0", 4) + tiffPart;
    QByteArray file = primary.left(app0End) + app2 + primary.mid(app0End) + second;
    Result r = Parse(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.Size, static_cast<uint64_t>(file.size()));
    EXPECT_EQ(r.exact, 1);
}
