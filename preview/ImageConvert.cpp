#include "preview/ImageConvert.h"

#include "core/PhotoKinds.h"
#include "platform/FileOps.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <atomic>
#include <libraw/libraw.h>
#include <unistd.h>

namespace {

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

bool IsRawName(const QString& path) { return IsCameraRawExtension(QFileInfo(path).suffix().toUpper()); }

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

namespace {

// The file's picture as JPEG bytes (quality 90), the input deleted; empty
// when nothing decodes. Nothing is shared: conversions run side by side.
QByteArray DecodeToJpeg(const QString& path)
{
    ++g_conversions;
    QImage image;
    if (IsRawName(path)) image = DecodeCameraRaw(path);
    if (image.isNull()) {
        // By content: an embedded preview copied out of a RAW file is a JPEG.
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        image = reader.read();
    }
    QFile::remove(path);
    if (image.isNull()) return QByteArray();

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (!writer.write(image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGB32 : image.format())))
        return QByteArray();
    return jpeg;
}

}  // namespace

QString ConvertRawToJpeg(const QString& pathIn)
{
    const QString path = pathIn.trimmed();
    const QString folder = QFileInfo(path).absolutePath();
    const QString out = folder + u'/' + kConvertedName;
    QFile::remove(out);
    const QByteArray jpeg = DecodeToJpeg(path);
    if (jpeg.isEmpty()) return QString();
    const int dir = OpenOrMakeFolder(folder);
    if (dir < 0) return QString();
    // Written under a name of its own, then renamed over the fixed name:
    // two conversions in one folder need no lock to keep their files whole.
    QString used;
    const int fd = CreateExclusive(dir, kConvertedName + QStringLiteral(".part"), used);
    bool ok = fd >= 0 && WriteAll(fd, reinterpret_cast<const uint8_t*>(jpeg.constData()), size_t(jpeg.size()));
    if (fd >= 0) ok = CloseFile(fd) && ok;
    ok = ok && RenameAt(dir, used, kConvertedName);
    if (!ok && fd >= 0) RemoveFileAt(dir, used);
    ::close(dir);
    return ok ? out : QString();
}

uint64_t ConversionsMade() { return g_conversions; }

QImage ConvertAndLoad(const QString& path)
{
    // Loaded from the JPEG bytes themselves: no shared output file, so two
    // callers never see each other's picture and none waits for another.
    const QByteArray jpeg = DecodeToJpeg(path.trimmed());
    return jpeg.isEmpty() ? QImage() : QImage::fromData(jpeg, "JPEG");
}
