// Canon CRW: a CIFF container. A heap holds its value data first and its
// directory last (u16 count, 10-byte entries: u16 tag, u32 size, u32 offset
// from the heap's start); the heap's last four bytes give the directory's
// offset. The whole file is not known up front, so the first 20 MiB (or what
// the source holds) are read once and the directory that leads into the root
// directory is found by a fixed byte anchor.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

#include <algorithm>

namespace {

constexpr uint32_t kCrwWindow = 0x1400000;  // 20 MiB
const uint8_t kCiffAnchor[6] = {0x31, 0x10, 0x22, 0x00, 0x00, 0x00};

// Decides everything from the window; the caller has checked "II" and "HEAPCCDR".
void ParseCrw(const RawFileSys& fs, ByteView w, bool previewOnly, FoundFileInfo& info, QString& infoText)
{
    const uint64_t h = w.le32(2);  // header length; the root heap starts here
    if (fs.Stopping() || !w.has(h, 6)) return;

    // The anchor, searched from the root heap on.
    const uint8_t* begin = w.data() + h;
    const uint8_t* end = w.data() + w.size();
    const uint8_t* hit = std::search(begin, end, kCiffAnchor, kCiffAnchor + sizeof(kCiffAnchor));
    if (hit == end) return;
    uint64_t e = static_cast<uint64_t>(hit - w.data()) + 6;

    uint64_t a = 0, b = 0, s = 0;
    // Each step moves at least 10 bytes forward, so the walk ends at the window's end.
    while (w.has(e, 2)) {
        const uint16_t tag = w.le16(e);
        const uint32_t size = w.le32(e + 2);
        const uint32_t off = w.le32(e + 6);
        uint64_t step = 10;
        switch (tag) {
        case 0x0816: a = off; break;
        case 0x1810: b = off; break;
        case 0x2007:
            info.EmbeddedImageOffset[0] = off + h;
            info.EmbeddedImageLength[0] = size;
            if (previewOnly) return;
            break;
        case 0x2008:
            info.EmbeddedImageOffset[1] = off + h;
            info.EmbeddedImageLength[1] = size;
            if (previewOnly) return;
            break;
        case 0x300B: step = 16; break;
        default: break;
        }
        if (tag == 0x300A) {
            // The root directory's last entry; the four bytes after it hold the
            // root directory's offset, so the root heap ends after its trailer.
            s = off;
            const uint64_t r = static_cast<uint64_t>(w.le32(e + 10)) + h;
            const uint16_t n = w.le16(r);
            info.Size = r + 10ull * n + 6;
            break;
        }
        if (fs.Stopping()) {
            s = 0;
            break;
        }
        e += step;
    }

    // Image dimensions from the image-information record of the image-properties heap.
    const uint64_t d = s + h;
    if (w.has(d + a, 1)) b = std::min<uint64_t>(b, 128);
    if (w.has(d + b, 8)) rawfmt::AppendDimensions(infoText, w.le32(d + b), w.le32(d + b + 4));
}

}  // namespace

bool RawFileSys::GetCrwSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    // The window holds what the source holds from the candidate on, up to 20 MiB.
    ByteWindow win(*this, path, sector, kCrwWindow);
    if (!win.Load(0)) return false;
    // Values are read only when they end below the window's last byte.
    ByteView w = win.View().sub(0, std::min<uint64_t>(win.View().size(), kCrwWindow - 1));
    if (!w.equals(0, "II") || !w.equals(6, "HEAPCCDR")) return false;
    ParseCrw(*this, w, args.PreviewOnly != 0, info, CarvedInfoText);
    rawfmt::DefaultPreview(info);
    return true;
}
