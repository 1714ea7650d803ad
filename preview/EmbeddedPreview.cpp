/*
 * Reads a picture embedded in a found file from the source's sectors and loads picture bytes as an
 * image by way of a private file. PlanEmbeddedRead turns the byte offset into a start sector, a
 * skip and a buffer size; ReadEmbeddedPicture follows that plan and repairs the first bytes.
 * LoadPreviewBytes writes bytes to a newly created file and hands its path to a loader. Failures
 * show as an empty array or a null image.
 */
#include "preview/EmbeddedPreview.h"

#include "devices/SectorReader.h"
#include "platform/FileOps.h"
#include "preview/ImageConvert.h"
#include "preview/PreviewExtract.h"
#include "preview/PreviewKinds.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kMaxPictureBytes = uint64_t(1) << 30;

}  // namespace

EmbeddedReadPlan PlanEmbeddedRead(const FoundFileInfo& f, bool cdMode)
{
    const uint64_t unit = cdMode ? 2048 : 512;
    uint64_t offset = f.EmbeddedImageOffset[0];
    uint32_t length = f.EmbeddedImageLength[0];
    // An offset of 0 means that the first entry is unused. When both are 0, the plan starts at the
    // file's first sector with the first length.
    if (offset == 0) {
        offset = f.EmbeddedImageOffset[1];
        if (offset != 0) length = f.EmbeddedImageLength[1];
    }
    EmbeddedReadPlan p;
    p.Length = length;
    p.Skip = uint32_t(offset % unit);
    const uint64_t whole = uint64_t(length) / 512 * 512 + 1024;
    // Offset 1300 and length 1000 in 512-byte sectors give skip 276 and 1536 bytes. In CD mode the
    // skip can reach 2047, so skip plus length may be larger: offset 2000 needs 3000 bytes.
    p.BufferBytes = std::max<uint64_t>(whole, uint64_t(p.Skip) + length);
    // Compared by subtraction, because the sum with f.Start could wrap. The size limit applies
    // before any buffer is allocated.
    if (offset / unit > UINT64_MAX - f.Start || p.BufferBytes > kMaxPictureBytes) {
        p.TooLarge = true;
        return p;
    }
    p.Sector = f.Start + offset / unit;
    return p;
}

void RepairPictureStart(QByteArray& b, const QString& name)
{
    const QString upper = name.toUpper();
    if (upper.contains(QLatin1String(".ERF"))) {
        // JPEG data starts with FF D8 FF; only the first byte is restored, and only when it holds
        // this one value.
        if (!b.isEmpty() && uint8_t(b[0]) == 0xEE) b[0] = char(0xFF);
    } else if (upper.contains(QLatin1String(".MRW"))) {
        if (b.size() >= 3 && uint8_t(b[1]) == 0xD8 && uint8_t(b[2]) == 0xFF) {
            b[0] = char(0xFF);
            b[1] = char(0xD8);
        }
    }
}

QByteArray ReadEmbeddedPicture(const PreviewPlace& place, Source* source, const FoundFileInfo& item,
                               const QString& name, bool cdMode)
{
    const EmbeddedReadPlan p = PlanEmbeddedRead(item, cdMode);
    if (p.TooLarge) return QByteArray();
    const uint32_t unit = cdMode ? 2048 : 512;
    const uint32_t chunk = 8 * unit;
    std::vector<uint8_t> buffer(size_t(p.BufferBytes), 0);
    std::vector<uint8_t> area(chunk);
    uint64_t sector = p.Sector;
    // sector advances by 8 units, the same span as chunk. A stop or a null source ends the loop
    // early, and the rest of the buffer stays zero.
    for (uint64_t at = 0; source && at < p.BufferBytes && !place.Stopping(); at += chunk, sector += 8) {
        std::fill(area.begin(), area.end(), 0);
        // A failed read leaves zeros: the picture then usually fails to decode.
        (void)ReadSectorsFrom(*source, sector, area.data(), chunk, cdMode ? kRawCdSectorSize : 512);
        // The last chunk may reach beyond the buffer, so only the part that fits is copied.
        std::memcpy(buffer.data() + at, area.data(), size_t(std::min<uint64_t>(chunk, p.BufferBytes - at)));
    }
    // The skipped bytes are cut off in front, but bytes after the picture stay: 1536 - 276 leaves
    // 1260 for a picture of 1000.
    QByteArray bytes(reinterpret_cast<const char*>(buffer.data()) + p.Skip, qsizetype(p.BufferBytes - p.Skip));
    RepairPictureStart(bytes, name);
    return bytes;
}

QImage LoadPreviewBytes(const PreviewPlace& place, int64_t id, const QString& name, const QByteArray& bytes,
                        bool convert)
{
    const QString path = place.NextPath(id, name);
    const QFileInfo info(path);
    const int dir = OpenOrMakeFolder(info.path());
    if (dir < 0) return QImage();
    QString used;
    const int fd = CreateExclusive(dir, info.fileName(), used);
    bool ok = fd >= 0 && WriteAll(fd, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    // CloseFile stands first so that it runs even after a failed write; a failed close also counts
    // as a failed write.
    if (fd >= 0) ok = CloseFile(fd) && ok;
    ::close(dir);
    if (fd < 0) return QImage();
    // Built from the name that CreateExclusive reports in used, not from the one asked for.
    const QString made = info.path() + u'/' + used;
    if (!ok) {
        // A partly written file is removed and never decoded.
        QFile::remove(made);
        return QImage();
    }
    if (convert && IsPreviewableImage(made)) return ConvertAndLoad(made);
    return LoadAndDelete(made);
}
