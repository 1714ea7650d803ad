#include "FormatTestUtil.h"

class JpegTest : public FormatTest {
protected:
    struct Result {
        bool ok;
        FoundFileInfo info;
        uint8_t exact;
        QString text;
    };
    Result Parse(const QByteArray& file)
    {
        RawFileSys fs;
        Result r{};
        ParseArgs args;
        args.SizeIsExact = &r.exact;
        r.ok = fs.GetJpegSize(r.info, Plant(file), 16, args);
        r.text = fs.CarvedInfoText;
        return r;
    }
};

// Files as ImageMagick writes them are carved byte for byte and sized exactly.
TEST_F(JpegTest, ImageMagickFilesAreExact)
{
    SKIP_WITHOUT("convert");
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
        {"comment.jpg", {"-size", "320x240", "-seed", "5", "plasma:", "-set", "comment", QString::fromLatin1(bigComment)}, "(320x240)"},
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
        EXPECT_EQ(r.info.EmbeddedImageOffset[0], 0u);
        EXPECT_EQ(r.info.EmbeddedImageLength[0], r.info.Size);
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
    ASSERT_TRUE(Run(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-Make=Canon", "-Model=Canon EOS 60D",
                                                 "-ModifyDate=2009:03:04 14:15:00", "-ThumbnailImage<=" + thumb, img}));
    QByteArray file = ReadFile(img);
    QByteArray thumbBytes = ReadFile(thumb);
    Result r = Parse(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.Size, static_cast<uint64_t>(file.size()));
    EXPECT_EQ(r.exact, 1);
    EXPECT_EQ(r.info.InfoText, QByteArray("20090304141500"));
    EXPECT_TRUE(r.text.startsWith(QStringLiteral("(Mar 04, 2009 02-15 PM)Canon Canon EOS 60D(640x480)"))) << r.text.toStdString();
    qsizetype at = file.indexOf(thumbBytes);
    ASSERT_GT(at, 0);
    EXPECT_EQ(r.info.EmbeddedImageOffset[0], static_cast<uint64_t>(at));
    EXPECT_EQ(r.info.EmbeddedImageLength[0], static_cast<uint32_t>(thumbBytes.size()));
}

// Hand-made structures: starts that are no JPEG, a scan that never ends.
TEST_F(JpegTest, DamagedFiles)
{
    QByteArray app0("\xFF\xD8\xFF\xE0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20);
    QByteArray sos("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    {   // No APP segment first: not taken.
        Result r = Parse(QByteArray("\xFF\xD8\xFF\xDB\x00\x43", 6) + QByteArray(600, '\0'));
        EXPECT_FALSE(r.ok);
    }
    {   // FF D9 split over a 1 MiB read boundary is found.
        QByteArray file = app0 + sos;
        uint64_t endOfRead = 1 << 20;  // the first search read starts at sector 0 of the file
        file += QByteArray(static_cast<int>(endOfRead - 1 - file.size()), '\x12');
        file += QByteArray("\xFF\xD9", 2);
        Result r = Parse(file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.info.Size, endOfRead + 1);
        EXPECT_EQ(r.exact, 1);
    }
    {   // A corrupt length lands on an unlisted marker: taken up to there, not exact.
        QByteArray file = app0 + QByteArray("\xFF\xDB\x00\x04\xAB\xCD\x77\x77", 8) + QByteArray(600, '\x01');
        Result r = Parse(file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.info.Size, 27u);
        EXPECT_EQ(r.exact, 0);
    }
}
