#include "preview/ExifThumbnail.h"

#include <algorithm>

namespace {

constexpr uint16_t kTagThumbnailOffset = 0x0201;  // JPEGInterchangeFormat
constexpr uint16_t kTagThumbnailLength = 0x0202;  // JPEGInterchangeFormatLength
constexpr int kMaxSegments = 32;                  // markers looked at before giving up

struct Tiff {
    ByteView V;
    bool Big = false;
    uint16_t U16(uint64_t o) const { return Big ? V.be16(o) : V.le16(o); }
    uint32_t U32(uint64_t o) const { return Big ? V.be32(o) : V.le32(o); }
    // A SHORT or LONG entry's value.
    uint32_t Value(uint64_t entry) const { return U16(entry + 2) == 3 ? U16(entry + 8) : U32(entry + 8); }
};

// The thumbnail's place inside the TIFF block t.
bool ThumbnailIn(const Tiff& t, uint64_t& offset, uint64_t& length)
{
    const uint32_t ifd0 = t.U32(4);
    if (ifd0 < 8 || !t.V.has(ifd0, 2)) return false;
    const uint64_t entries0 = t.U16(ifd0);
    const uint64_t next = uint64_t(ifd0) + 2 + entries0 * 12;
    if (!t.V.has(next, 4)) return false;
    const uint32_t ifd1 = t.U32(next);
    if (ifd1 < 8 || ifd1 == ifd0 || !t.V.has(ifd1, 2)) return false;
    const uint64_t entries1 = t.U16(ifd1);
    uint32_t at = 0, len = 0;
    for (uint64_t i = 0; i < entries1; ++i) {
        const uint64_t e = uint64_t(ifd1) + 2 + i * 12;
        if (!t.V.has(e, 12)) return false;
        const uint16_t tag = t.U16(e);
        if (tag == kTagThumbnailOffset) at = t.Value(e);
        else if (tag == kTagThumbnailLength) len = t.Value(e);
    }
    if (at == 0 || len < 4 || !t.V.has(at, len)) return false;
    // A JPEG of its own: SOI first.
    if (t.V.u8(at) != 0xFF || t.V.u8(at + 1) != 0xD8) return false;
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
            Tiff t{head.sub(base, std::min<uint64_t>(size - 8, head.size() - base))};
            if (t.V.equals(0, "MM\0\x2A", 4)) t.Big = true;
            else if (!t.V.equals(0, "II\x2A\0", 4)) return false;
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
