#include "preview/ExifThumbnail.h"

#include "carving/parsers/tiff.h"

#include <algorithm>
#include <optional>

namespace {

constexpr uint16_t kTagThumbnailOffset = 0x0201;  // JPEGInterchangeFormat
constexpr uint16_t kTagThumbnailLength = 0x0202;  // JPEGInterchangeFormatLength
constexpr int kMaxSegments = 32;                  // markers looked at before giving up

// A SHORT or LONG entry's value; the value field holds a SHORT in its first
// two bytes, in the file's byte order.
uint32_t NumberOf(const tiff::Entry& e, int order)
{
    if (e.type != 3) return e.value;
    return order == 1 ? uint32_t(e.raw[0]) << 8 | e.raw[1] : uint32_t(e.raw[1]) << 8 | e.raw[0];
}

// The thumbnail's place inside the TIFF block t: IFD1's JPEG, whole in t.
bool ThumbnailIn(ByteView t, uint64_t& offset, uint64_t& length)
{
    const std::optional<tiff::Header> h = tiff::ParseHeader(t);
    if (!h || h->ifd0 < 8) return false;
    tiff::Ifd ifd0, ifd1;
    if (!tiff::ParseIfd(t, h->ifd0, h->order, ifd0)) return false;
    if (ifd0.next < 8 || ifd0.next == h->ifd0 || !tiff::ParseIfd(t, ifd0.next, h->order, ifd1)) return false;
    const tiff::Entry* atEntry = ifd1.Find(kTagThumbnailOffset);
    const tiff::Entry* lenEntry = ifd1.Find(kTagThumbnailLength);
    if (!atEntry || !lenEntry) return false;
    const uint32_t at = NumberOf(*atEntry, h->order), len = NumberOf(*lenEntry, h->order);
    if (at == 0 || len < 4 || !t.has(at, len)) return false;
    // A JPEG of its own: SOI first.
    if (t.u8(at) != 0xFF || t.u8(at + 1) != 0xD8) return false;
    offset = at;
    length = len;
    return true;
}

}  // namespace

bool FindExifThumbnail(ByteView head, uint64_t& offset, uint64_t& length)
{
    if (head.u8(0) != 0xFF || head.u8(1) != 0xD8) return false;
    uint64_t p = 2;
    for (int i = 0; i < kMaxSegments && head.has(p, 4); ++i) {
        if (head.u8(p) != 0xFF) return false;
        const uint8_t marker = head.u8(p + 1);
        // Picture data or its tables begin: the EXIF block comes before them.
        if (marker == 0xDA || marker == 0xD9 || (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC))
            return false;
        const uint16_t size = head.be16(p + 2);
        if (size < 2) return false;
        if (marker == 0xE1 && size >= 8 + 8 && head.equals(p + 4, "Exif\0\0", 6)) {
            // The block as far as the head holds it: the thumbnail must lie whole in that.
            const uint64_t base = p + 10;
            const ByteView t = head.sub(base, std::min<uint64_t>(size - 8, head.size() - base));
            uint64_t at = 0, len = 0;
            if (!ThumbnailIn(t, at, len)) return false;
            offset = base + at;
            length = len;
            return true;
        }
        p += 2 + uint64_t(size);
    }
    return false;
}
