#include "preview/ImageConvert.h"

#include "platform/FileOps.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRecursiveMutex>
#include <atomic>
#include <libraw/libraw.h>
#include <unistd.h>

namespace {

// The output name is fixed per folder: one conversion at a time.
QRecursiveMutex& ConversionLock()
{
    static QRecursiveMutex lock;
    return lock;
}

const QString kConvertedName = QStringLiteral("Converted.jpeg");
std::atomic<uint64_t> g_conversions{0};

QImage FromProcessed(const libraw_processed_image_t* img)
{
    if (!img) return QImage();
    if (img->type == LIBRAW_IMAGE_JPEG)
        return QImage::fromData(reinterpret_cast<const uchar*>(img->data), int(img->data_size));
    if (img->type != LIBRAW_IMAGE_BITMAP || img->bits != 8 || (img->colors != 3 && img->colors != 1)) return QImage();
    const int w = img->width, h = img->height, colours = img->colors;
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) * uint64_t(colours) > img->data_size) return QImage();
    const QImage view(img->data, w, h, w * colours, colours == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    return view.copy();
}

bool IsRawName(const QString& path)
{
    static const QStringList raw = {"NEF", "CRW", "CR2", "ORF", "SR2", "SRF", "K25", "KDC", "DCR", "RAF",
                                    "MRW", "PEF", "ARW", "DNG", "ERF", "NRW", "MOS", "RAW", "X3F"};
    return raw.contains(QFileInfo(path).suffix().toUpper());
}

}  // namespace

QImage DecodeCameraRaw(const QString& path)
{
    auto raw = std::make_unique<LibRaw>();
    if (raw->open_file(QFile::encodeName(path).constData()) != LIBRAW_SUCCESS) return QImage();
    QImage image;
    int err = 0;
    if (raw->unpack() == LIBRAW_SUCCESS && raw->dcraw_process() == LIBRAW_SUCCESS) {
        libraw_processed_image_t* img = raw->dcraw_make_mem_image(&err);
        image = FromProcessed(img);
        LibRaw::dcraw_clear_mem(img);
    }
    if (image.isNull() && raw->unpack_thumb() == LIBRAW_SUCCESS) {
        libraw_processed_image_t* thumb = raw->dcraw_make_mem_thumb(&err);
        image = FromProcessed(thumb);
        LibRaw::dcraw_clear_mem(thumb);
    }
    return image;
}

QString ConvertRawToJpeg(const QString& pathIn)
{
    QMutexLocker lock(&ConversionLock());
    ++g_conversions;
    const QString path = pathIn.trimmed();
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString out = folder + u'/' + kConvertedName;
    QFile::remove(out);

    QImage image;
    if (IsRawName(path)) image = DecodeCameraRaw(path);
    if (image.isNull()) {
        // By content: an embedded preview copied out of a RAW file is a JPEG.
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        image = reader.read();
    }
    QFile::remove(path);
    if (image.isNull()) return QString();

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (!writer.write(image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGB32 : image.format())))
        return QString();
    const int dir = OpenOrMakeFolder(folder);
    if (dir < 0) return QString();
    QString used;
    const int fd = CreateFileOnce(dir, kConvertedName, used);
    bool ok = fd >= 0 && WriteAll(fd, reinterpret_cast<const uint8_t*>(jpeg.constData()), size_t(jpeg.size()));
    if (fd >= 0) ok = CloseFile(fd) && ok;
    if (!ok && fd >= 0) RemoveFileAt(dir, used);
    ::close(dir);
    return ok ? out : QString();
}

uint64_t ConversionsMade() { return g_conversions; }

QImage ConvertAndLoad(const QString& path)
{
    QMutexLocker lock(&ConversionLock());
    const QString converted = ConvertRawToJpeg(path);
    QImage image;
    if (converted.isEmpty()) return image;
    image.load(converted);
    QFile::remove(converted);
    return image;
}
