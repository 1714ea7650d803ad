// Minolta MRW: 00 "MRM", the u32 length D of a header region of tagged blocks
// (4-byte tag, u32 length, data), then the raw sensor data. All big-endian.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

#include <new>
#include <vector>

using namespace rawfmt;

namespace {

// Real header regions are tens to a few hundred KiB; a larger length is corrupt.
constexpr uint64_t kMaxHeaderRegion = 4u << 20;

struct MrwResult {
    bool recognised = false;
    std::optional<QByteArray> date;
    QByteArray make;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The TIFF structure of a TTW block at base b. Returns the position the last
// walk reached; sets stop when the scan is to end at once.
uint64_t WalkTtw(const RawFileSys& fs, ByteView w, uint64_t b, bool previewOnly, FoundFileInfo& info, MrwResult& r,
                 bool& stop)
{
    uint64_t reached = b;
    if (!w.has(b + 8, 4)) return reached;
    if (fs.Stopping()) return reached;

    // IFD0 at b + 8 (the header's own IFD0 offset is not read).
    uint64_t e = 0;
    {
        const uint16_t n = w.be16(b + 8);
        uint64_t p = b + 10;
        for (uint32_t i = 0; i < n; ++i, p += 12) {
            reached = p;
            const uint16_t tag = w.be16(p);
            const uint16_t type = w.be16(p + 2);
            const uint32_t count = w.be32(p + 4);
            const uint32_t value = w.be32(p + 8);
            const uint64_t len = tiff::ValueByteLength(type, count);
            if (tag == 0x0132 && len >= 1 && len < w.size()) {
                QByteArray date(qsizetype(len), '\0');
                ByteView v = w.sub(b + value, len);
                if (!v.empty()) std::copy(v.data(), v.data() + len, date.data());
                r.date = date;
            } else if (tag == 0x010F && len >= 1 && len <= 128) {
                ByteView v = w.sub(b + value, len);
                if (!v.empty()) r.make = QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(len));
            } else if (tag == 0x8769) {
                e = value;
                break;
            }
            if (!w.has(p + 12, 2)) break;  // the rest of the entries lie outside the region
        }
    }
    // Without a pointer there is no directory to walk (offset 0 is the TIFF header itself).
    if (fs.Stopping() || e == 0) return reached;

    uint64_t k = 0;
    {
        const uint64_t at = b + e;
        const uint16_t n = w.be16(at);
        uint64_t p = at + 2;
        for (uint32_t i = 0; i < n && w.has(p, 2); ++i, p += 12) {
            reached = p;
            if (w.be16(p) == 0x927C) {
                k = w.be32(p + 8);
                break;
            }
        }
    }

    if (k == 0) return reached;
    {
        const uint64_t at = b + k;
        const uint16_t n = w.be16(at);
        uint64_t p = at + 2;
        for (uint32_t i = 0; i < n && w.has(p, 2); ++i, p += 12) {
            reached = p;
            const uint16_t tag = w.be16(p);
            if (tag == 0x0088) info.EmbeddedImageOffset[0] = w.be32(p + 8) + b;
            if (tag == 0x0089) {
                info.EmbeddedImageLength[0] = w.be32(p + 8);
                if (r.recognised && previewOnly) {
                    stop = true;
                    return reached;
                }
                if (info.EmbeddedImageOffset[0] != 0) break;
            }
            if (fs.Stopping()) {
                stop = true;
                return reached;
            }
        }
    }
    return reached;
}

// Scans the header region window w (from the file's first byte).
void ParseMrw(const RawFileSys& fs, ByteView w, uint32_t d, bool previewOnly, FoundFileInfo& info, MrwResult& r)
{
    for (uint64_t p = 0; w.has(p, 4); ++p) {
        // Every block tag is a zero byte and three letters: most positions
        // are passed over by their first two bytes.
        const uint8_t c = w.u8(p + 1);
        if (w.u8(p) != 0 || (c != 'W' && c != 'R' && c != 'P' && c != 'T')) {
            if (fs.Stopping()) break;
            continue;
        }
        if (w.equals(p, std::string_view("\0WBG", 4)) || w.equals(p, std::string_view("\0RIF", 4)) ||
            w.equals(p, std::string_view("\0PAD", 4))) {
            p += w.be32(p + 4);
        } else if (w.equals(p, std::string_view("\0PRD", 4))) {
            const uint32_t h = w.has(p + 16, 2) ? uint16_t(w.be16(p + 16)) : 0;
            const uint32_t wd = w.has(p + 18, 2) ? uint16_t(w.be16(p + 18)) : 0;
            uint32_t bits = w.has(p + 24, 1) ? w.u8(p + 24) : 12;
            if (bits == 0) bits = 12;
            // 64-bit: a large sensor must not wrap the size.
            const uint64_t size = uint64_t(d) + uint64_t(wd) * h * bits / 8 + 8;
            r.width = wd;
            r.height = h;
            if (size != 0) {
                info.Size = size;
                r.recognised = true;
            }
        } else if (w.equals(p, std::string_view("\0TTW", 4))) {
            if (!w.has(p + 12, 1)) break;
            if (w.equals(p + 8, std::string_view("MM\0*", 4))) {
                bool stop = false;
                uint64_t reached = WalkTtw(fs, w, p + 8, previewOnly, info, r, stop);
                if (stop) break;
                if (reached > p) p = reached;  // the scan goes on after the walk, never back
            }
        }
        if (fs.Stopping()) break;
    }
}

}  // namespace

bool RawFileSys::GetMrwSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow first(*this, path, sector, SectorSize);
    if (!first.Load(0) || !first.Equals(0, std::string_view("\0MRM", 4))) return false;
    const uint32_t d = first.U32(4, kBig);

    // The header region runs from byte 8 to 8 + D: the window covers all of
    // it, so a block at its very end is not cut off.
    const uint32_t s = SectorSize ? SectorSize : 512;
    const uint64_t windowSize = (uint64_t(d) + 8 + s - 1) / s * s;
    if (windowSize > kMaxHeaderRegion || d == 0) return false;
    std::vector<uint8_t> buf;
    try {
        buf.assign(windowSize, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (ReadSectors(path, sector, buf.data(), static_cast<uint32_t>(windowSize)) <= 0) return false;
    if (Stopping()) return false;

    MrwResult r;
    ParseMrw(*this, ByteView(buf.data(), buf.size()), d, args.PreviewOnly != 0, info, r);
    if (!r.recognised) {
        info.Clear();
        return false;
    }
    AppendPhotoInfoText(info, r.date, r.make, r.width, r.height);
    DefaultPreview(info);
    SizeClaimedOnly = true;  // the sensor size of the header, not the bytes that follow
    return true;
}
