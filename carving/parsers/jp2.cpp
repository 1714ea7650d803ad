// JPEG 2000 (JP2): the file's boxes are walked by their lengths; inside the
// contiguous codestream box the marker segments and tile-parts are walked
// until the end-of-codestream marker. The file counts only when a tile-part
// or the end marker was reached.
#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"

#include <cstdint>

namespace {

constexpr uint32_t kMaxSteps = 1u << 20;
// How far the end marker of a codestream whose last tile-part gives no length is looked for.
constexpr uint64_t kEocSearchLimit = 256ull << 20;

bool IsSkippedBox(const ByteView& type)
{
    static const char* const kTypes[] = {"jP  ", "ftyp", "jp2h", "xml ", "uuid", "jp2i", "rreq", "uinf"};
    for (const char* t : kTypes)
        if (type.equals(0, t)) return true;
    return false;
}

// Marker segments that carry a 16-bit length after the marker (SIZ, COD, COC,
// TLM, PLM, PLT, QCD, QCC, RGN, POC, PPM, PPT, CRG, COM and the newer CAP, PRF, CPF).
bool IsSegmentMarker(uint16_t m)
{
    return m >= 0xFF50 && m <= 0xFF64 && m != 0xFF54 && m != 0xFF5A && m != 0xFF5B && m != 0xFF62;
}

// File offset just past the first FF D9 at or after from; 0 when none lies
// within the search limit, a read fails or a stop is requested.
uint64_t FindEndOfCodestream(RawFileSys& engine, const QString& path, uint64_t sector, uint64_t from)
{
    ByteWindow win(engine, path, sector, ByteWindow::kStreamBytes);
    if (!win.Allocated()) return 0;
    for (uint64_t p = from; p - from < kEocSearchLimit;) {
        if (engine.Stopping()) return 0;
        if (!win.Cover(p, 2)) return 0;
        ByteView v = win.From(p);
        uint64_t n = v.size();
        if (n < 2) return 0;
        for (uint64_t i = 0; i + 1 < n; ++i)
            if (v.u8(i) == 0xFF && v.u8(i + 1) == 0xD9) return p + i + 2;
        p += n - 1;  // the last byte may begin the pair
    }
    return 0;
}

}  // namespace

// Returns true when a tile-part or the end of the codestream was reached; Size is the offset walked to.
bool RawFileSys::GetJp2Size(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, 2 * SectorSize);
    if (!win.Allocated()) return false;

    uint64_t off = 0;
    uint32_t width = 0, height = 0;
    uint64_t codestreamEnd = 0;  // end of the jp2c box when its length is given
    bool found = false;
    for (uint32_t step = 0; step < kMaxSteps; ++step) {
        if (Stopping()) break;
        if (!win.Cover(off, 24)) break;
        ByteView v = win.From(off);
        ByteView type = v.sub(4, 4);
        if (IsSkippedBox(type)) {
            uint64_t len = v.be32(0);
            if (len == 1) len = v.be64(8);  // XLBox: 64-bit length after the type
            if (len == 0 || len < 8) break;
            if (type.equals(0, "jp2h") && v.equals(12, "ihdr")) {
                height = v.be32(16);
                width = v.be32(20);
            }
            off += len;
            continue;
        }
        if (type.equals(0, "jp2c")) {
            uint64_t len = v.be32(0);
            codestreamEnd = len >= 8 ? off + len : 0;
            off += 8;
            if (v.be16(8) == 0xFF4F) off += 2;
            continue;
        }
        uint16_t marker = v.be16(0);
        if (IsSegmentMarker(marker)) {
            // The length counts itself, so anything below 2 is no segment (and would not advance).
            uint16_t len = v.be16(2);
            if (len < 2) break;
            off += 2 + uint64_t(len);
        } else if (marker == 0xFF90) {
            uint32_t psot = v.be32(6);
            if (psot != 0) {
                off += psot;
                found = true;
                continue;
            }
            // The last tile-part may leave its length open: it runs to the end
            // of the codestream, which the box length or the end marker gives.
            if (codestreamEnd > off) {
                off = codestreamEnd;
                found = true;
                continue;
            }
            uint64_t end = FindEndOfCodestream(*this, path, sector, off + 12);
            if (end == 0) break;
            off = end;
            found = true;
        } else if (marker == 0xFFD9) {
            off += 2;
            found = true;
        } else {
            break;
        }
    }
    if (!found) return false;
    info.Size = off;
    info.EmbeddedImageLength[0] = off > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(off);
    if (width && height && width <= 9999 && height <= 9999)
        CarvedInfoText += QStringLiteral("(%1x%2)").arg(width).arg(height);
    return true;
}
