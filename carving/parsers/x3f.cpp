// Sigma X3F: "FOVb", the sections one after the other, then the section
// directory ("SECd", version 2.0, u32 count, 12-byte entries: offset, length,
// type) and last the u32 offset of that directory. All little-endian.
#include "carving/RawFileSys.h"
#include "carving/parsers/rawcommon.h"

#include <algorithm>

using namespace rawfmt;

namespace {

constexpr uint32_t kX3fWindow = 20971520;  // 20 MiB
constexpr uint64_t kSectionHeader = 28;    // "SECi", version, type, format, columns, rows, row size
// How far behind the directory's entries the back pointer is looked for.
constexpr uint64_t kBackPointerReach = 4096;
const uint8_t kDirectoryMark[8] = {'S', 'E', 'C', 'd', 0, 0, 2, 0};
const uint8_t kImageMark[8] = {'S', 'E', 'C', 'i', 0, 0, 2, 0};
const uint8_t kJpegApp1[4] = {0xFF, 0xD8, 0xFF, 0xE1};

struct X3fResult {
    std::optional<QByteArray> date;
    tiff::MakerModelText mm;
    uint32_t width = 0;
    uint32_t height = 0;
};

uint32_t Get32(ByteView w, uint64_t pos, int order) { return order == kBig ? w.be32(pos) : w.le32(pos); }
uint16_t Get16(ByteView w, uint64_t pos, int order) { return order == kBig ? w.be16(pos) : w.le16(pos); }

// The EXIF block of the preview JPEG, TIFF base t.
void WalkExif(ByteView w, uint64_t t, FoundFileInfo& info, X3fResult& r)
{
    int order;
    if (w.equals(t, "II*\0", 4)) order = kLittle;
    else if (w.equals(t, "MM\0*", 4)) order = kBig;
    else return;

    bool dng = false;
    uint32_t e = 0;
    const uint16_t n0 = Get16(w, t + 8, order);  // IFD0 at t + 8; the header's offset is not read
    for (uint32_t i = 0; i < n0 && w.has(t + 10 + 12ull * i, 2); ++i) {
        const uint64_t p = t + 10 + 12ull * i;
        const uint16_t tag = Get16(w, p, order);
        const uint32_t value = Get32(w, p + 8, order);
        if (tag == 0x010F || tag == 0x0110 || tag == 0x0132) {
            const uint64_t len = tiff::ValueByteLength(Get16(w, p + 2, order), Get32(w, p + 4, order));
            if (len == 0 || len >= w.size() || value >= w.size()) continue;
            ByteView v = w.sub(t + value, len);
            if (v.empty()) continue;
            QByteArray copy(reinterpret_cast<const char*>(v.data()), qsizetype(len));
            if (tag == tiff::kMake) r.mm.AddMake(copy);
            else if (tag == tiff::kModel) r.mm.AddModel(copy);
            else r.date = copy;
        } else if (tag == 0xC612) {
            dng = true;
        } else if (tag == 0x8769) {
            e = value;
        }
    }
    if (dng || e == 0) return;

    uint32_t m = 0;
    const uint16_t n1 = Get16(w, t + e, order);
    for (uint32_t i = 0; i < n1 && w.has(t + e + 2 + 12ull * i, 2); ++i) {
        const uint64_t p = t + e + 2 + 12ull * i;
        if (Get16(w, p, order) == 0x927C) {
            m = Get32(w, p + 8, order);
            break;
        }
    }
    if (m == 0) return;
    const uint16_t n2 = Get16(w, t + m + 10, order);
    for (uint32_t i = 0; i < n2 && w.has(t + m + 12 + 12ull * i, 2); ++i) {
        const uint64_t p = t + m + 12 + 12ull * i;
        const uint16_t tag = Get16(w, p, order);
        if (tag == 0x001A) info.EmbeddedImageOffset[1] = Get32(w, p + 8, order) + t;
        if (tag == 0x001B) {
            info.EmbeddedImageLength[1] = Get32(w, p + 8, order);
            break;
        }
    }
}

void ParseX3f(const RawFileSys& fs, ByteView w, FoundFileInfo& info, X3fResult& r)
{
    const uint8_t* hit = std::search(w.data(), w.data() + w.size(), kDirectoryMark, kDirectoryMark + 8);
    if (hit == w.data() + w.size()) return;
    const uint64_t d = static_cast<uint64_t>(hit - w.data());
    const uint32_t n = w.le32(d + 8);
    const uint64_t entriesEnd = d + 12 + 12ull * n;
    if (!w.has(entriesEnd, 4)) return;  // the directory does not lie inside the window

    // The file ends with the u32 that points back to the directory, right
    // after the entries; where it is not found there the directory's own end
    // (with room for the pointer) stands.
    uint64_t end = entriesEnd + 4;
    for (uint64_t q = entriesEnd; q < entriesEnd + kBackPointerReach && w.has(q, 4); q += 4) {
        if (w.le32(q) == d) {
            end = q + 4;
            break;
        }
    }
    info.Size = end;

    uint64_t o = 0;
    if (!fs.Stopping()) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t ent = d + 12 + 12ull * i;
            if (!w.has(ent, 4)) continue;
            o = w.le32(ent);
            if (!w.has(o, 8)) break;
            if (w.equals(o, kImageMark, 8) && w.has(o + 28, 4) && w.equals(o + 28, kJpegApp1, 4)) {
                r.width = w.le32(o + 16);
                r.height = w.le32(o + 20);
                const uint32_t len = w.le32(ent + 4);
                info.EmbeddedImageOffset[0] = o + kSectionHeader;
                info.EmbeddedImageLength[0] = len > kSectionHeader ? len - kSectionHeader : 0;
                break;
            }
        }
    }
    WalkExif(w, o + 40, info, r);
}

}  // namespace

bool RawFileSys::GetX3fSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    // The window holds what the source holds from the candidate on, up to 20 MiB.
    ByteWindow win(*this, path, sector, kX3fWindow);
    if (!win.Load(0)) return false;
    ByteView w = win.View();
    if (!w.equals(0, "FOVb")) return false;

    X3fResult r;
    ParseX3f(*this, w, info, r);
    AppendPhotoInfoText(info, r.date, r.mm.Text(), r.width, r.height);
    DefaultPreview(info);
    return true;
}
