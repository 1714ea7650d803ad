// Safe-mode conversion: any picture Qt or LibRaw can decode becomes
// "Converted.jpeg" beside it; the input always goes.
#include "preview/ImageConvert.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The result of save is not passed on: a format Qt cannot write shows up as an empty array.
QByteArray Encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format);
    return bytes;
}

QImage Picture(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Replaces any earlier content, and closes the file on return, so the bytes are there for the next
// reader. ASSERT_TRUE needs a void function and, when it fails, leaves only this one, not the
// calling test.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A little-endian TIFF writer, enough for a small DNG.
struct Tiff {
    QByteArray b;
    // Stores the low byte first and grows the buffer as needed, filling gaps with zeros:
    // U16(0x102, 6) on an empty buffer makes it 0x104 bytes long. Parts can therefore be written
    // in any order.
    void U16(uint32_t at, uint16_t v)
    {
        if (b.size() < qsizetype(at + 2)) b.resize(at + 2, '\0');
        b[at] = char(v);
        b[at + 1] = char(v >> 8);
    }
    void U32(uint32_t at, uint32_t v)
    {
        U16(at, uint16_t(v));
        U16(at + 2, uint16_t(v >> 16));
    }
    // Value holds the data itself when it fits in four bytes, otherwise the offset in the file
    // where the data lies.
    struct Entry {
        uint16_t Tag, Type;
        uint32_t Count, Value;
    };
    // Entries in tag order at at; the next IFD offset 0.
    void Ifd(uint32_t at, const std::vector<Entry>& entries)
    {
        U16(at, uint16_t(entries.size()));
        uint32_t p = at + 2;
        for (const Entry& e : entries) {
            U16(p, e.Tag);
            U16(p + 2, e.Type);
            U32(p + 4, e.Count);
            // Type 3 is a 16-bit number; a single one takes the first two bytes of the four-byte
            // field. Two of them come packed in Value: 0x00020002 is written as 2, 2.
            if (e.Type == 3 && e.Count == 1) U16(p + 8, uint16_t(e.Value));
            else U32(p + 8, e.Value);
            p += 12;
        }
        U32(p, 0);
    }
    void Raw(uint32_t at, const QByteArray& bytes)
    {
        // The range must exist before the replacement, which swaps equal lengths and so moves
        // nothing behind it.
        if (b.size() < qsizetype(at + bytes.size())) b.resize(at + bytes.size(), '\0');
        b.replace(at, bytes.size(), bytes);
    }
};

// A DNG whose first IFD is a 64 x 48 JPEG preview and whose sub-IFD holds
// a 32 x 32 Bayer raw image (dcraw takes none smaller than 22) of 16-bit samples.
QByteArray SmallDng()
{
    Tiff t;
    // "II" means little-endian, '*' is the TIFF number 42, and the first IFD follows at offset 8.
    // The length is explicit because the header contains zero bytes.
    t.Raw(0, QByteArray("II*\0\x08\0\0\0", 8));
    const QByteArray jpeg = Encode(Picture(64, 48, Qt::darkGreen), "JPEG");
    // The parts must not overlap. The first IFD has 11 entries and ends at 8 + 2 + 11 * 12 + 4 =
    // 146, before 0x200; the sub-IFD has 12 and ends at 0x396, before the samples at 0x400, which
    // end at 0xC00. An added entry moves an end by 12 bytes.
    const uint32_t make = 0x200, model = 0x210, sub = 0x300, raw = 0x400, jpegAt = 0x1000;
    t.Raw(make, QByteArray("Canon\0", 6));
    t.Raw(model, QByteArray("Test Camera\0", 12));
    // Text counts include the closing zero, hence 6 and 12. Entry 0x014A leads to the sub-IFD;
    // 0x0201 and 0x0202 give the preview's place and length.
    t.Ifd(8, {{0x00FE, 4, 1, 1},
              {0x0100, 4, 1, 64},
              {0x0101, 4, 1, 48},
              {0x0103, 3, 1, 6},
              {0x010F, 2, 6, make},
              {0x0110, 2, 12, model},
              {0x014A, 4, 1, sub},
              {0x0201, 4, 1, jpegAt},
              {0x0202, 4, 1, uint32_t(jpeg.size())},
              {0xC612, 1, 4, 0x00000401},
              {0xC614, 2, 12, model}});
    // The strip length 2,048 is 32 * 32 samples of two bytes. Photometric 32803 marks a colour
    // filter array, and 0x02010100 is stored as 0, 1, 1, 2: red, green, green, blue. Change the
    // size here and the sample buffer below must follow.
    t.Ifd(sub, {{0x00FE, 4, 1, 0},
                {0x0100, 4, 1, 32},
                {0x0101, 4, 1, 32},
                {0x0102, 3, 1, 16},
                {0x0103, 3, 1, 1},
                {0x0106, 3, 1, 32803},
                {0x0111, 4, 1, raw},
                {0x0115, 3, 1, 1},
                {0x0116, 4, 1, 32},
                {0x0117, 4, 1, 2048},
                {0x828D, 3, 2, 0x00020002},
                {0x828E, 1, 4, 0x02010100}});
    QByteArray samples(2048, '\0');
    // Sets only the high byte of each sample, giving a ramp across the columns: column 31 gets
    // 124, a sample of 0x7C00. The largest value still fits a signed char.
    for (int i = 0; i < 1024; ++i) samples[2 * i + 1] = char(i % 32 * 4);
    t.Raw(raw, samples);
    t.Raw(jpegAt, jpeg);
    return t.b;
}

}  // namespace

TEST(ImageConvert, ConvertsTrimmedPathReplacingAnEarlierOutput)
{
    QTemporaryDir dir;
    const QString tif = dir.filePath(QStringLiteral("r.tif"));
    Write(tif, Encode(Picture(40, 30, Qt::red), "TIFF"));
    const QString converted = dir.filePath(QStringLiteral("Converted.jpeg"));
    // This text is no picture, so loading the output below can succeed only if the conversion has
    // replaced it.
    Write(converted, "an earlier output");
    const QString out = ConvertRawToJpeg(u' ' + tif + u' ');
    EXPECT_EQ(out, converted);
    EXPECT_FALSE(QFile::exists(tif));
    QImage image;
    ASSERT_TRUE(image.load(out, "JPEG"));
    EXPECT_EQ(image.size(), QSize(40, 30));
}

TEST(ImageConvert, CameraRawAndGarbage)
{
    QTemporaryDir dir;
    const QString dng = dir.filePath(QStringLiteral("7Scanned.DNG"));
    Write(dng, SmallDng());
    // LibRaw decodes it (developed, or its preview), not Qt's TIFF reader.
    EXPECT_FALSE(DecodeCameraRaw(dng).isNull());
    // Has to come after the direct decoding above, because the conversion deletes its input.
    const QString out = ConvertRawToJpeg(dng);
    ASSERT_FALSE(out.isEmpty());
    QImage image;
    EXPECT_TRUE(image.load(out, "JPEG"));
    EXPECT_FALSE(QFile::exists(dng));
    // Cleared away so that the loop below can tell that a failed conversion leaves no output.
    QFile::remove(out);

    for (const char* name : {"8Scanned.NEF", "9Scanned.jpg"}) {
        SCOPED_TRACE(name);
        const QString junk = dir.filePath(QString::fromLatin1(name));
        Write(junk, QByteArray(3000, 'x'));
        // Failure is reported as an empty path, and the input is deleted all the same.
        EXPECT_EQ(ConvertRawToJpeg(junk), QString());
        EXPECT_FALSE(QFile::exists(junk));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Converted.jpeg"))));
    }
}

TEST(ImageConvert, ConcurrentConversionsKeepTheirOwnPictures)
{
    QTemporaryDir dir;
    std::vector<std::thread> threads;
    // Sized in advance, so each thread writes only its own element and the vector never moves; no
    // lock is needed.
    std::vector<QSize> got(8);
    for (int i = 0; i < 8; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1Scanned.png").arg(i));
        // All inputs share one folder, where outputs of the same name could collide. The widths 10
        // to 17 show whose picture each thread got back.
        Write(path, Encode(Picture(10 + i, 10, Qt::blue), "PNG"));
        // The path is captured by value because it ends with this turn of the loop, while the
        // thread may still be running.
        threads.emplace_back([&got, i, path] { got[i] = ConvertAndLoad(path).size(); });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], QSize(10 + i, 10));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// A GUI-side conversion of a small picture does not wait for a large one on
// another thread (a 12-megapixel photo made by ImageMagick, TIFF where Qt
// reads it): conversions share no lock.
TEST(ImageConvert, ALargeConversionElsewhereDoesNotHoldUpASmallOne)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty()) GTEST_SKIP() << "needs ImageMagick";
    QTemporaryDir dir;
    const QByteArray format = QImageReader::supportedImageFormats().contains("tiff") ? "tif" : "png";
    const QString made = dir.filePath(QStringLiteral("photo.") + QString::fromLatin1(format));
    ASSERT_EQ(QProcess::execute(convert, {"-size", "4000x3000", "gradient:navy-orange", "-attenuate", "0.4", "+noise",
                                          "Gaussian", made}),
              0);
    QFile f(made);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Kept in memory because each conversion consumes its input; both large runs then start from
    // identical bytes.
    const QByteArray photo = f.readAll();
    const auto large = [&](int n) {
        const QString path = dir.filePath(QStringLiteral("%1Scanned.").arg(n) + QString::fromLatin1(format));
        Write(path, photo);
        return path;
    };

    QElapsedTimer clock;
    clock.start();
    // Gives the yardstick for the limits below. The time includes writing the file, since large(1)
    // runs after the clock starts.
    ASSERT_EQ(ConvertAndLoad(large(1)).size(), QSize(4000, 3000));
    const qint64 alone = clock.elapsed();

    std::atomic<bool> started{false}, done{false};
    QSize got;
    std::thread worker([&] {
        const QString path = large(2);
        started = true;
        got = ConvertAndLoad(path).size();
        done = true;
    });
    while (!started) std::this_thread::yield();
    // Lets the worker get well into its conversion: if the run alone took 2,000 ms, this waits 200
    // ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(alone / 10));
    qint64 worst = 0;
    for (int i = 0; i < 5; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1Small.png").arg(i));
        Write(path, Encode(Picture(32, 24, Qt::red), "PNG"));
        // Restarted after the file is written, so only the conversion counts.
        clock.restart();
        EXPECT_EQ(ConvertAndLoad(path).size(), QSize(32, 24));
        worst = std::max(worst, clock.elapsed());
    }
    // Must be read before the join, after which done is always true. If the large run had already
    // ended, the small times would prove nothing.
    const bool overlapped = !done;
    worker.join();
    EXPECT_EQ(got, QSize(4000, 3000));
    ASSERT_TRUE(overlapped) << "the large conversion ended before the small ones; alone it took " << alone << " ms";
    // Waiting for the large run would cost the first small one roughly nine tenths of its time,
    // about 1,800 of 2,000 ms, far above the limit of a third.
    EXPECT_LT(worst, alone / 3) << "a small conversion waited for the large one (" << alone << " ms alone)";
    // The name filters leave out the photo made at the start, which is never converted itself and
    // so remains.
    EXPECT_TRUE(QDir(dir.path()).entryList({"*Scanned*", "*Small*", "Converted*"}, QDir::Files).isEmpty());
}
