// Leaf MOS: a TIFF-form file whose tag 0x8606 points to a chain of "PKTS"
// blocks (4-byte mark, version, 40-byte name, u32 length, data); the first
// block is "camera_profile" and the third holds a JPEG preview.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

using namespace rawfmt;

namespace {

constexpr uint32_t kWindow = 3;

bool FirstBlock(const ByteWindow& w, uint64_t p)
{
    static const char kBig[22] = {'P', 'K', 'T', 'S', 0,   0,   0,   1,   'c', 'a', 'm',
                                  'e', 'r', 'a', '_', 'p', 'r', 'o', 'f', 'i', 'l', 'e'};
    static const char kLittle[22] = {'S', 'T', 'K', 'P', 1,   0,   0,   0,   'c', 'a', 'm',
                                     'e', 'r', 'a', '_', 'p', 'r', 'o', 'f', 'i', 'l', 'e'};
    return w.Equals(p, kBig, 22) || w.Equals(p, kLittle, 22);
}

}  // namespace

bool RawFileSys::GetMosSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow w(*this, path, sector, kWindow * SectorSize);
    auto header = LoadIfd0(w);
    if (!header) return false;
    const int order = header->order;
    const uint32_t n = header->ifd0;
    const int16_t e = w.I16(n, order);
    uint32_t t = 0, width = 0, height = 0;
    uint64_t p = 0;
    if (!Stopping() && w.Holds(n, 4) && e != 0) {
        // The tile and 0x8606 tags are matched by their bytes as stored.
        WalkIfd(w, uint64_t(n) + 2, e < 0 ? UINT32_MAX : uint32_t(e), order, [&](const tiff::Entry& ent) {
            const uint8_t hi = uint8_t(ent.tag >> 8), lo = uint8_t(ent.tag);
            const uint8_t b0 = order == kBig ? hi : lo, b1 = order == kBig ? lo : hi;
            if (ent.tag == tiff::kImageWidth) width = EntryNumber(ent, order);
            else if (ent.tag == tiff::kImageLength) height = EntryNumber(ent, order);
            else if (b0 == 0x01 && b1 == 0x44) t = ent.value;
            else if (b0 == 0x01 && b1 == 0x45) t += ent.value;
            else if (b0 == 0x06 && b1 == 0x86) {
                // Little-endian files: the block chain's end, and the chain at the value.
                t = ent.value + ent.count;
                p = ent.value;
                return false;
            } else if (b0 == 0x86 && b1 == 0x06) {
                p = ent.value;
                return false;
            }
            return true;
        });
    }

    if (!w.Load(p) || !FirstBlock(w, p)) return false;
    const int bo = w.Equals(p, "PKTS") ? kBig : kLittle;
    auto block = [](const ByteWindow& v, uint64_t at) { return v.Equals(at, "PKTS") || v.Equals(at, "STKP"); };

    // The second and the third block; the third's data is the JPEG preview.
    ByteWindow bw(*this, path, sector, kWindow * SectorSize);
    const uint64_t q = p + 52 + w.U32(p + 48, bo);
    if (bw.Load(q) && block(bw, q)) {
        const uint64_t r = q + 52 + bw.U32(q + 48, bo);
        if (bw.Load(r) && block(bw, r) && bw.Holds(r + 52, 2) && bw.U8(r + 52) == 0xFF && bw.U8(r + 53) == 0xD8) {
            info.EmbeddedImageOffset[0] = r + 52;
            info.EmbeddedImageLength[0] = bw.U32(r + 48, bo);
        }
    }

    info.Size = t;
    // Several tiles give offsets of arrays above: the carved file reaches the last tile.
    CoverTiffStructure(*this, path, sector, info);
    AppendDimensions(CarvedInfoText, width, height);
    DefaultPreview(info);
    return true;
}
