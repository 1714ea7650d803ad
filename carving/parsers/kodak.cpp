// Kodak raw photos, TIFF-form files of two kinds: little-endian files whose
// IFD0 Model begins "KODAK " end with the JPEG preview of IFD0; big-endian
// files of a Kodak maker are found by a byte-wise tag search and end with the
// strip of a SubIFD.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

using namespace rawfmt;

namespace {

struct TagHit {
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;
};

// The IFD of a big-endian Kodak file, read whole: its entries run from
// first to first + bytes in the window.
class KodakIfd {
public:
    // Reads the IFD at file offset off; false on a failed read or when the
    // count field is not inside the first sector.
    bool Read(RawFileSys& fs, const QString& path, uint64_t sector, uint64_t off)
    {
        const uint32_t s = fs.SectorSize ? fs.SectorSize : 512;
        ByteWindow one(fs, path, sector, fs.SectorSize);
        if (!one.Load(off) || !one.Holds(off, 2)) return false;
        const uint32_t b = (12u * one.U16(off, kBig)) % 65536u;
        const uint64_t len = uint64_t(b) - b % s + 2ull * s;  // the whole IFD fits
        try {
            buf_.assign(len, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (fs.ReadSectors(path, sector + off / s, buf_.data(), static_cast<uint32_t>(len)) <= 0) return false;
        first_ = off % s + 2;
        bytes_ = b;
        return true;
    }
    // The first match of the tag's two big-endian bytes from the entries'
    // start; the search covers the IFD's bytes, or (toEnd) the whole window.
    std::optional<TagHit> Find(uint16_t tag, bool toEnd = false) const
    {
        ByteView v(buf_.data(), buf_.size());
        const uint8_t want[2] = {uint8_t(tag >> 8), uint8_t(tag)};
        const uint64_t last = toEnd ? v.size() : first_ + bytes_ + 1;
        // memchr for the tag's low byte (its high byte is mostly 0, as the
        // zeros of a window are): a compare per byte of a 64 KiB window
        // costs more than the rest of the parse.
        const uint64_t end = std::min<uint64_t>(last, v.size() >= 2 ? v.size() - 1 : 0);
        for (uint64_t q = first_; q < end; ++q) {
            const void* hit = std::memchr(buf_.data() + q + 1, want[1], size_t(end - q));
            if (!hit) break;
            q = uint64_t(static_cast<const uint8_t*>(hit) - buf_.data()) - 1;
            if (buf_[q] != want[0]) continue;
            if (!v.has(q + 8, 4)) return std::nullopt;
            return TagHit{v.be16(q + 2), v.be32(q + 4), v.be32(q + 8)};
        }
        return std::nullopt;
    }

private:
    std::vector<uint8_t> buf_;
    uint64_t first_ = 0;
    uint64_t bytes_ = 0;
};

bool StartsWith(ByteView v, uint64_t pos, const char* text) { return v.equals(pos, std::string_view(text)); }

}  // namespace

bool RawFileSys::GetKodakPreviewEndSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow w(*this, path, sector, 10 * SectorSize);
    if (!w.Load(0) || !w.Equals(0, "II*\0", 4)) return false;
    const uint32_t n = w.U32(4, kLittle);
    if (!w.Holds(n, 2) || Stopping()) return false;
    const int16_t e = w.I16(n, kLittle);
    bool recognised = false, refused = false;
    uint32_t sum = 0;
    WalkIfd(w, uint64_t(n) + 2, e < 0 ? 0 : uint32_t(e), kLittle, [&](const tiff::Entry& ent) {
        if (ent.tag == tiff::kModel) {
            if (!w.Holds(ent.value, 6)) {
                refused = true;
                return false;
            }
            if (w.Equals(ent.value, "KODAK ")) recognised = true;
        } else if (ent.tag == tiff::kJpegInterchangeFormat) {
            sum = ent.value;
        } else if (ent.tag == tiff::kJpegInterchangeFormatLength) {
            sum += ent.value;
        }
        return true;
    });
    if (refused || !recognised) return false;
    info.Size = sum;
    // Raw data behind the preview is part of the file too.
    CoverTiffStructure(*this, path, sector, info);
    info.EmbeddedImageOffset[0] = 0;
    info.EmbeddedImageLength[0] = 0;
    return true;
}

bool RawFileSys::GetKodakRawSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    if (Stopping()) return false;
    ByteWindow first(*this, path, sector, SectorSize);
    if (!first.Load(0)) return false;
    const uint32_t n = first.U32(4, kBig);

    KodakIfd ifd0;
    if (Stopping() || !ifd0.Read(*this, path, sector, n)) return false;
    auto subfile = ifd0.Find(0x00FE);
    if (!subfile) return false;
    if (subfile->value == 1 && (!ifd0.Find(0x0103) || !ifd0.Find(0x0111) || !ifd0.Find(0x0117))) return false;
    auto model = ifd0.Find(0x0110, true);
    auto sub = model ? ifd0.Find(0x014A) : std::nullopt;
    if (!model || !sub || Stopping()) return false;

    // Maker and model texts (the maker text may stand just before the model).
    const uint64_t t = model->value;
    ByteWindow tw(*this, path, sector, SectorSize);
    if (!tw.Load(t) || !tw.Holds(t, 10)) return false;
    ByteView tv = tw.View();
    const uint64_t tp = t - tw.Base();
    const bool maker = StartsWith(tv, tp, "KODAK") || StartsWith(tv, tp, "Kodak") ||
                       (tp >= 8 && StartsWith(tv, tp - 8, "Kodak")) ||
                       (tp >= 6 && (StartsWith(tv, tp - 6, "KODAK") || StartsWith(tv, tp - 6, "Kodak")));
    if (!maker) return false;
    const char* wanted = args.Variant == 1 ? "KODAK DC25" : args.Variant == 2 ? "DCS Pro " : "Kodak";
    if (!StartsWith(tv, tp, wanted)) return false;

    // From here on the file is Kodak's: a stop or a failed read keeps what was found.
    auto finish = [&]() {
        if (info.Size != 0) CoverTiffStructure(*this, path, sector, info);
        info.EmbeddedImageOffset[0] = 0;
        info.EmbeddedImageLength[0] = static_cast<uint32_t>(info.Size);
        return true;
    };
    // SubIFDs: one, or an array whose second element is sized first and
    // whose last element ends the file. The element size is 4 (LONG or IFD).
    uint32_t x = sub->value, y = 0;
    if (sub->count != 1) {
        const uint32_t unit = sub->type == 3 ? 2 : 4;
        ByteWindow aw(*this, path, sector, SectorSize);
        if (Stopping() || !aw.Load(uint64_t(sub->value) + 4)) return finish();
        if (!aw.Holds(uint64_t(sub->value) + 4, 4)) return false;
        x = aw.U32(uint64_t(sub->value) + 4, kBig);
        const uint64_t lastPos = uint64_t(sub->value) + uint64_t(unit) * sub->count - 4;
        if (!aw.Load(lastPos)) return finish();
        if (!aw.Holds(lastPos, 4)) return false;
        y = aw.U32(lastPos, kBig);
    }

    KodakIfd ifdX;
    if (Stopping() || !ifdX.Read(*this, path, sector, x)) return finish();
    auto sx = ifdX.Find(0x00FE) ? ifdX.Find(0x0111) : std::nullopt;
    auto bx = sx ? ifdX.Find(0x0117) : std::nullopt;
    if (!sx || !bx) return false;
    info.Size = uint64_t(sx->value) + bx->value;
    if (sub->count == 1) return finish();

    KodakIfd ifdY;
    if (Stopping() || !ifdY.Read(*this, path, sector, y)) return finish();
    auto sy = ifdY.Find(0x0111);
    auto by = sy ? ifdY.Find(0x0117) : std::nullopt;
    if (!sy || !by) return false;
    info.Size = uint32_t(sy->value + by->value + 1);
    return finish();
}
