// Portable anymaps (binary PBM, PGM and PPM), Paint Shop Pro images and AJP files.
#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint32_t kPspMaxBlocks = 1u << 20;
constexpr uint32_t kAjpRecord = 712;
constexpr uint32_t kAjpMaxRecords = 1u << 20;

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A fixed-width decimal header field: white space around the digits is
// ignored, anything else makes the field 0.
uint32_t FixedField(const ByteView& v, uint64_t at, uint32_t width)
{
    uint64_t i = at, end = at + width;
    while (i < end && IsBlank(v.u8(i))) ++i;
    uint32_t value = 0;
    bool digits = false;
    while (i < end && v.u8(i) >= '0' && v.u8(i) <= '9') {
        value = value * 10 + (v.u8(i) - '0');
        digits = true;
        ++i;
    }
    while (i < end && IsBlank(v.u8(i))) ++i;
    return digits && i == end ? value : 0;
}

struct AnymapHeader {
    uint32_t Width = 0, Height = 0, MaxValue = 0;
    uint64_t DataStart = 0;
};

// The graymap rule of fixed-width fields after the magic line and an optional
// comment. Returns the size it gives (0 when neither field form applies).
uint64_t FixedFieldSize(const RawFileSys& fs, const ByteView& v, AnymapHeader& h)
{
    const uint64_t n = v.size();
    uint64_t p = 3;
    bool comment = false;
    uint8_t mark = 0;
    uint64_t from = 0;
    if (v.u8(4) == '#') {
        comment = true;
        if (v.u8(8) == '#') {
            mark = v.u8(7);
            from = 9;
        } else {
            mark = v.u8(3);
            from = 5;
        }
    } else if (v.u8(3) == '#') {
        comment = true;
        mark = v.u8(2);
        from = 4;
    }
    if (comment) {
        p = from;
        if (!fs.Stopping() && from < n) {
            p = n;
            for (uint64_t i = from; i < n; ++i)
                if (v.u8(i) == mark) {
                    p = i + 1;
                    break;
                }
        }
    }
    auto inside = [n](uint64_t at) { return at < n; };
    if (v.u8(p + 3) == ' ') {
        if (inside(p + 3)) h.Width = FixedField(v, p, 3);
        if (inside(p + 7)) h.Height = FixedField(v, p + 4, 3);
        if (v.u8(p + 11) == ' ') {
            if (inside(p + 11)) h.MaxValue = FixedField(v, p + 8, 3);
            h.DataStart = p + 15;
        } else {
            if (inside(p + 12)) h.MaxValue = FixedField(v, p + 8, 4);
            h.DataStart = p + 17;
        }
    } else if (v.u8(p + 4) == ' ') {
        if (inside(p + 4)) h.Width = FixedField(v, p, 4);
        if (inside(p + 9)) h.Height = FixedField(v, p + 5, 4);
        if (v.u8(p + 13) == ' ') {
            if (inside(p + 13)) h.MaxValue = FixedField(v, p + 10, 3);
            h.DataStart = p + 17;
        } else {
            if (inside(p + 14)) h.MaxValue = FixedField(v, p + 10, 4);
            h.DataStart = p + 19;
        }
    } else {
        return 0;
    }
    return uint64_t(h.Width) * h.Height * (h.MaxValue > 255 ? 2 : 1) + h.DataStart;
}

// The header as the format defines it: numbers separated by white space and
// comments, one white-space byte before the raster. False when the header is
// not whole inside v or a number is out of range.
bool ReadAnymapHeader(const ByteView& v, bool bitmap, AnymapHeader& h)
{
    uint64_t i = 2;
    uint32_t values[3] = {};
    int count = bitmap ? 2 : 3;
    for (int k = 0; k < count; ++k) {
        for (;;) {
            if (i >= v.size()) return false;
            if (IsBlank(v.u8(i))) {
                ++i;
            } else if (v.u8(i) == '#') {
                while (i < v.size() && v.u8(i) != '\n' && v.u8(i) != '\r') ++i;
            } else {
                break;
            }
        }
        uint64_t digits = 0;
        uint64_t value = 0;
        while (i < v.size() && v.u8(i) >= '0' && v.u8(i) <= '9' && digits < 10) {
            value = value * 10 + (v.u8(i) - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || value == 0 || value > UINT32_MAX) return false;
        values[k] = static_cast<uint32_t>(value);
    }
    if (i >= v.size() || !IsBlank(v.u8(i))) return false;
    h.Width = values[0];
    h.Height = values[1];
    h.MaxValue = bitmap ? 1 : values[2];
    if (h.MaxValue > 65535) return false;
    h.DataStart = i + 1;
    return true;
}

bool IsAjpKeyword(const ByteView& record, bool& isImage)
{
    static const char* const kKeywords[] = {
        "Width", "Height",  "Res",   "Image",    "Link",  "Status",      "Flip",       "Tiles",  "Frame",   "Pause",
        "Extra", "Shading", "Back",  "MemDelay", "Task",  "MinSYNC",     "Fix",        "NoJava", "Over",    "Reg",
        "Menu",  "Icon",    "Auto",  "In",       "Out",   "Text",        "Scroll",     "Border", "Sel",     "Filter",
        "B",     "Char",    "Float", "Wind",     "Wave",  "Perspective", "Far",        "Half",   "YOffset", "RotX",
        "RotY",  "RotZ",    "Light", "LInte",    "Inter", "Clear",       "FixNetscape"};
    for (const char* k : kKeywords) {
        if (record.equals(0, k)) {
            isImage = std::string_view(k) == "Image";
            return true;
        }
    }
    return false;
}

}  // namespace

// Returns true once a binary anymap magic stands at 0 (Size 0 when its header
// cannot be read); Size from the header's width, height and sample size.
bool RawFileSys::GetPgmSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, 2 * SectorSize);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView v = win.View();
    if (v.u8(0) != 'P') return false;
    uint8_t kind = v.u8(1);
    if (kind != '4' && kind != '5' && kind != '6') return false;

    AnymapHeader exact;
    bool exactOk = ReadAnymapHeader(v, kind == '4', exact);
    uint64_t exactSize = 0;
    if (exactOk) {
        uint64_t samples = exact.MaxValue > 255 ? 2 : 1;
        uint64_t raster = kind == '4'   ? (uint64_t(exact.Width) + 7) / 8 * exact.Height
                          : kind == '5' ? uint64_t(exact.Width) * exact.Height * samples
                                        : uint64_t(exact.Width) * exact.Height * samples * 3;
        exactSize = exact.DataStart + raster;
    }
    AnymapHeader fixed;
    uint64_t fixedSize = kind == '5' ? FixedFieldSize(*this, v, fixed) : 0;
    // The header read as the format defines it gives the file's end; the
    // fixed-width rule serves only headers that reading cannot make out (it
    // runs a few bytes past the raster of the common forms).
    info.Size = exactOk ? exactSize : fixedSize;
    uint32_t w = exactOk ? exact.Width : fixed.Width;
    uint32_t h = exactOk ? exact.Height : fixed.Height;
    if (w >= 1 && w <= 9999 && h >= 1 && h <= 9999) CarvedInfoText += QStringLiteral("(%1x%2)").arg(w).arg(h);
    if (info.EmbeddedImageOffset[0] == 0)
        info.EmbeddedImageLength[0] = static_cast<uint32_t>(std::min<uint64_t>(info.Size, UINT32_MAX));
    return true;
}

// Returns true when at least one block follows the file signature; Size is the end of the last block.
bool RawFileSys::GetPspSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, ByteWindow::kStreamBytes);
    if (!win.Allocated() || !win.Load(0)) return false;
    if (!win.From(0).equals(0, "Pain") || Stopping()) return false;
    // Blocks after the 32-byte signature and the version: "~BK", NUL, a 16-bit
    // id and a 32-bit total length; each step advances at least 10 bytes.
    uint64_t p = 36;
    bool found = false;
    for (uint32_t i = 0; i < kPspMaxBlocks && !Stopping(); ++i) {
        if (!win.Cover(p, 10)) break;
        ByteView b = win.From(p);
        if (!b.equals(0, "~BK\0", 4)) break;
        p += 10 + uint64_t(b.le32(6));
        found = true;
    }
    if (!found) return false;
    info.Size = p;
    if (info.EmbeddedImageOffset[0] == 0)
        info.EmbeddedImageLength[0] = static_cast<uint32_t>(std::min<uint64_t>(p, UINT32_MAX));
    return true;
}

// Returns true when the first record after the header is a known keyword
// record; Size is the end of the last known record.
bool RawFileSys::GetAjpSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow win(*this, path, sector, ByteWindow::kStreamBytes);
    if (!win.Allocated() || !win.Load(0)) return false;
    if (!win.From(0).equals(0, "A J P 1 ") || Stopping()) return false;
    bool found = false;
    bool named = false;
    uint64_t size = 0;
    for (uint64_t k = 1; k <= kAjpMaxRecords; ++k) {
        uint64_t record = k * kAjpRecord;
        bool isImage = false;
        bool known = win.Cover(record, kAjpRecord) && IsAjpKeyword(win.From(record), isImage);
        if (!known) {
            if (!found) return false;
            break;
        }
        if (isImage && !named) {
            named = true;
            ByteView r = win.From(record);
            ByteView name = r.sub(132, r.size() > 132 ? std::min<uint64_t>(127, r.size() - 132) : 0);
            QString text;
            for (uint64_t j = 0; j < name.size() && name.u8(j) != 0; ++j) text.append(QChar(name.u8(j)));
            CarvedInfoText = text;
        }
        size = record + kAjpRecord;
        found = true;
        if (Stopping()) break;
    }
    info.Size = size;
    if (args.SizeIsExact) *args.SizeIsExact = 1;
    return true;
}
