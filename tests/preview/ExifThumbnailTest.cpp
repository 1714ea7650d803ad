// The EXIF thumbnail of photos written by exiftool, in both byte orders, and
// heads that hold none or only part of one.
#include "preview/ExifThumbnail.h"
#include "tests/preview/PreviewTestUtil.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace previewtest;

namespace {

// A red photo whose EXIF block holds a blue 160 x 120 thumbnail, in the given
// byte order; empty when exiftool is missing or fails.
QByteArray PhotoWithThumbnail(const QTemporaryDir& dir, const char* order)
{
    const QString photo = dir.filePath(QStringLiteral("photo-%1.jpg").arg(QLatin1String(order)));
    const QString thumb = dir.filePath(QStringLiteral("thumb.jpg"));
    if (!WriteAllTo(photo, SolidJpeg(1200, 900, Qt::red)) || !WriteAllTo(thumb, SolidJpeg(160, 120, Qt::blue)))
        return {};
    if (Exec(QStringLiteral("exiftool"), {"-q", "-overwrite_original", QStringLiteral("-ExifByteOrder=%1").arg(order),
                                          "-Make=Test", "-ThumbnailImage<=" + thumb, photo})
            .Status != 0)
        return {};
    QFile f(photo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(ExifThumbnail, FoundWhereItLiesWholeInTheHead)
{
    if (!Have("exiftool")) GTEST_SKIP() << "exiftool is missing";
    QTemporaryDir dir;
    const QByteArray big = PhotoWithThumbnail(dir, "Big-endian");
    const QByteArray little = PhotoWithThumbnail(dir, "Little-endian");
    ASSERT_FALSE(big.isEmpty());
    ASSERT_FALSE(little.isEmpty());
    const QByteArray plain = SolidJpeg(1200, 900, Qt::red);
    uint64_t at = 0, len = 0;
    ASSERT_TRUE(FindExifThumbnail(ByteView(big.constData(), size_t(big.size())), at, len));
    const qsizetype thumbEnd = qsizetype(at + len);
    QByteArray broken = big;  // the thumbnail's offset made to point past its block
    {
        uint64_t a = 0, l = 0;
        ASSERT_TRUE(FindExifThumbnail(ByteView(broken.constData(), size_t(broken.size())), a, l));
        broken[qsizetype(a)] = 0;  // no SOI where the offset points
    }
    struct Case {
        const char* What;
        QByteArray Head;
        bool Found;
    } cases[] = {
        {"big-endian", big, true},
        {"little-endian", little, true},
        {"head cut right after the thumbnail", big.left(thumbEnd), true},
        {"head cut inside the thumbnail", big.left(thumbEnd - 1), false},
        {"no EXIF block", plain, false},
        {"not a JPEG", big.mid(2), false},
        {"offset to no JPEG", broken, false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        uint64_t offset = 0, length = 0;
        ASSERT_EQ(FindExifThumbnail(ByteView(c.Head.constData(), size_t(c.Head.size())), offset, length), c.Found);
        if (!c.Found) continue;
        ASSERT_LE(offset + length, uint64_t(c.Head.size()));
        const QImage thumb =
            QImage::fromData(reinterpret_cast<const uchar*>(c.Head.constData()) + offset, int(length), "JPEG");
        ASSERT_EQ(thumb.size(), QSize(160, 120));
        const QColor mid = thumb.pixelColor(80, 60);
        EXPECT_GT(mid.blue(), 200);
        EXPECT_LT(mid.red(), 60);
    }
}
