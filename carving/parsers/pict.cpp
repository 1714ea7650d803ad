// QuickDraw pictures saved as PICT files: a 512-byte application header (of
// anything), then the picture: its size word, its frame rectangle, the
// version opcode and the drawing opcodes up to the end-of-picture opcode,
// after which the file ends. The walk knows the data length of every opcode;
// a picture whose walk meets an opcode it cannot step over, runs past what
// the source holds or never ends is not taken, so that the few bytes of the
// version opcode alone never make a file of random data.
#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"

#include <cstdint>

namespace {

constexpr uint64_t kPictureStart = 512;  // the application header before the picture
constexpr uint64_t kMaxPictBytes = uint64_t(512) << 20;
constexpr uint32_t kMaxOpcodes = 1u << 20;

struct PictRect {
    int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
    int32_t Height() const { return Bottom - Top; }
    int32_t Width() const { return Right - Left; }
};

// Reads the picture's fields in order from a file position; any field that
// cannot be read, or a position past the bound, fails the walk for good.
class PictCursor {
public:
    PictCursor(ByteWindow& w, uint64_t pos, bool v2) : w_(w), pos_(pos), v2_(v2) {}
    bool Ok() const { return ok_; }
    bool Fail() { return ok_ = false; }
    uint64_t Pos() const { return pos_; }
    bool Version2() const { return v2_; }
    uint8_t U8() { return Take(1).u8(0); }
    uint16_t U16() { return Take(2).be16(0); }
    uint32_t U32() { return Take(4).be32(0); }
    PictRect Rect()
    {
        ByteView b = Take(8);
        return {int16_t(b.be16(0)), int16_t(b.be16(2)), int16_t(b.be16(4)), int16_t(b.be16(6))};
    }
    void Skip(uint64_t n)
    {
        if (!ok_ || n > kMaxPictBytes - pos_) ok_ = false;
        else pos_ += n;
    }
    // Opcodes of a version 2 picture start at even offsets.
    void Align()
    {
        if (v2_ && (pos_ & 1)) Skip(1);
    }

private:
    ByteView Take(uint32_t n)
    {
        if (!ok_ || n > kMaxPictBytes - pos_) {
            ok_ = false;
            return {};
        }
        ByteView b = w_.At(pos_, n);
        if (b.empty()) {
            ok_ = false;
            return {};
        }
        pos_ += n;
        return b;
    }

    ByteWindow& w_;
    uint64_t pos_;
    bool v2_;
    bool ok_ = true;
};

// A region or polygon: its size word counts itself and is at least 10.
bool SkipSized(PictCursor& c)
{
    const uint16_t size = c.U16();
    if (!c.Ok() || size < 10) return c.Fail();
    c.Skip(size - 2u);
    return c.Ok();
}

// Pixel rows: unpacked when a row is under 8 bytes (or the opcode says so),
// else one PackBits run per row after its byte count (a word for rows of
// more than 250 bytes). A count larger than PackBits can make of a row is
// not a picture's.
bool SkipPixelRows(PictCursor& c, uint32_t rowBytes, int32_t rows, bool packed)
{
    if (rows < 0) return c.Fail();
    if (!packed || rowBytes < 8) {
        c.Skip(uint64_t(rowBytes) * uint64_t(rows));
        return c.Ok();
    }
    const uint32_t most = rowBytes + rowBytes / 64 + 2;
    for (int32_t r = 0; r < rows && c.Ok(); ++r) {
        const uint32_t n = rowBytes > 250 ? c.U16() : c.U8();
        if (n > most) return c.Fail();
        c.Skip(n);
    }
    return c.Ok();
}

// The fields of a pixel map after its row bytes and bounds; the pixel size.
uint16_t SkipPixMapFields(PictCursor& c, uint16_t& packType, uint16_t& components)
{
    c.Skip(2);  // version
    packType = c.U16();
    c.Skip(12);  // pack size, horizontal and vertical resolution
    c.Skip(2);   // pixel type
    const uint16_t pixelSize = c.U16();
    components = c.U16();
    c.Skip(14);  // component size, plane bytes, colour table, reserved
    return pixelSize;
}

bool SkipColorTable(PictCursor& c)
{
    c.Skip(6);  // seed, flags
    const int32_t entries = int16_t(c.U16()) + 1;
    if (!c.Ok() || entries < 0 || entries > 256) return c.Fail();
    c.Skip(uint64_t(entries) * 8);
    return c.Ok();
}

// BitsRect, BitsRgn, PackBitsRect, PackBitsRgn: a bit map (or, in version
// 2, an indexed pixel map with its colour table), the source and
// destination rectangles, the mode, a mask region for the Rgn forms, then
// the rows.
bool SkipBits(PictCursor& c, bool packed, bool region)
{
    const uint16_t rowWord = c.U16();
    const bool pixMap = (rowWord & 0x8000) != 0;
    if (pixMap && !c.Version2()) return c.Fail();
    const uint32_t rowBytes = rowWord & 0x3FFF;
    const PictRect bounds = c.Rect();
    if (pixMap) {
        uint16_t packType = 0, components = 0;
        const uint16_t pixelSize = SkipPixMapFields(c, packType, components);
        if (pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8) return c.Fail();
        if (!SkipColorTable(c)) return false;
    }
    c.Skip(18);  // source and destination rectangles, mode
    if (region && !SkipSized(c)) return false;
    return c.Ok() && SkipPixelRows(c, rowBytes, bounds.Height(), packed);
}

// DirectBitsRect, DirectBitsRgn: a direct pixel map of 16 or 32 bits after
// its base address word.
bool SkipDirectBits(PictCursor& c, bool region)
{
    c.Skip(4);
    const uint32_t rowBytes = c.U16() & 0x3FFF;
    const PictRect bounds = c.Rect();
    uint16_t packType = 0, components = 0;
    const uint16_t pixelSize = SkipPixMapFields(c, packType, components);
    if (!c.Ok() || (pixelSize != 16 && pixelSize != 32)) return c.Fail();
    c.Skip(18);
    if (region && !SkipSized(c)) return false;
    if (!c.Ok() || bounds.Height() < 0 || bounds.Width() < 0) return c.Fail();
    if (packType == 2) {  // 32-bit pixels without their pad byte
        c.Skip(uint64_t(bounds.Height()) * uint64_t(bounds.Width()) * 3);
        return c.Ok();
    }
    return SkipPixelRows(c, rowBytes, bounds.Height(), packType != 1);
}

// BkPixPat, PnPixPat, FillPixPat: a pattern type, the old 8-byte pattern,
// then a pixel map with its colour table and rows, or a dither colour.
bool SkipPixPat(PictCursor& c)
{
    const uint16_t type = c.U16();
    c.Skip(8);
    if (type == 2) {
        c.Skip(6);
        return c.Ok();
    }
    if (type != 1) return c.Fail();
    const uint32_t rowBytes = c.U16() & 0x3FFF;
    const PictRect bounds = c.Rect();
    uint16_t packType = 0, components = 0;
    SkipPixMapFields(c, packType, components);
    if (!SkipColorTable(c)) return false;
    return SkipPixelRows(c, rowBytes, bounds.Height(), true);
}

bool SkipText(PictCursor& c, uint32_t before)
{
    c.Skip(before);
    c.Skip(c.U8());
    return c.Ok();
}

bool SkipWordLength(PictCursor& c)
{
    c.Skip(c.U16());
    return c.Ok();
}

// Steps over the data of one opcode (version 1 opcodes are its low byte,
// and exist only up to 0xA1). False for an opcode the picture's version
// does not have or data that cannot be walked.
bool StepOver(PictCursor& c, uint16_t op)
{
    const bool v2 = c.Version2();
    auto fixed = [&](uint64_t n) {
        c.Skip(n);
        return c.Ok();
    };
    if (op >= 0x0100) {
        if (!v2) return false;
        if (op <= 0x7FFF) return fixed(2ull * (op >> 8));
        if (op <= 0x80FF) return true;
        c.Skip(c.U32());
        return c.Ok();
    }
    switch (op) {
    case 0x00:
    case 0x1C:
    case 0x1E: return v2 || op == 0x00;
    case 0x01: return SkipSized(c);
    case 0x02:
    case 0x09:
    case 0x0A:
    case 0x10:
    case 0x20: return fixed(8);
    case 0x03:
    case 0x05:
    case 0x08:
    case 0x0D:
    case 0x23: return fixed(2);
    case 0x04: return fixed(1);
    case 0x06:
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x0E:
    case 0x0F:
    case 0x21: return fixed(4);
    case 0x11: return fixed(v2 ? 2 : 1);
    case 0x15:
    case 0x16: return v2 && fixed(2);
    case 0x12:
    case 0x13:
    case 0x14: return v2 && SkipPixPat(c);
    case 0x1A:
    case 0x1B:
    case 0x1D:
    case 0x1F: return v2 && fixed(6);
    case 0x22: return fixed(6);
    case 0x28: return SkipText(c, 4);
    case 0x29:
    case 0x2A: return SkipText(c, 1);
    case 0x2B: return SkipText(c, 2);
    case 0x90: return SkipBits(c, false, false);
    case 0x91: return SkipBits(c, false, true);
    case 0x98: return SkipBits(c, true, false);
    case 0x99: return SkipBits(c, true, true);
    case 0x9A: return v2 && SkipDirectBits(c, false);
    case 0x9B: return v2 && SkipDirectBits(c, true);
    case 0xA0: return fixed(2);
    case 0xA1: c.Skip(2); return SkipWordLength(c);
    default: break;
    }
    // The shape families: eight opcodes each, the first five of them defined.
    const uint16_t family = op & 0xF8, member = op & 0x07;
    const bool defined = member < 5;
    if (family >= 0x30 && family <= 0x88 && (v2 || defined)) {
        switch (family) {
        case 0x30:
        case 0x40:
        case 0x50: return fixed(8);
        case 0x60: return fixed(12);
        case 0x68: return fixed(4);
        case 0x70:
        case 0x80: return SkipSized(c);
        default: return true;  // the "same" forms carry no data
        }
    }
    if (!v2) return false;
    // Opcodes reserved in version 2, with the lengths every reader skips.
    if ((op >= 0x17 && op <= 0x19) || (op >= 0xB0 && op <= 0xCF)) return true;
    if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) || (op >= 0x92 && op <= 0x97) ||
        (op >= 0x9C && op <= 0x9F) || (op >= 0xA2 && op <= 0xAF))
        return SkipWordLength(c);
    if (op >= 0xD0 && op <= 0xFE) {
        c.Skip(c.U32());
        return c.Ok();
    }
    return false;
}

}  // namespace

// Returns true with Size just past the end-of-picture opcode; false when the
// version opcode, the frame or the opcode walk is not a picture's.
bool RawFileSys::GetQuickDrawPictSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow w(*this, path, sector, ByteWindow::kStreamBytes);
    if (!w.Allocated()) return false;
    ByteView head = w.At(kPictureStart, 16);
    if (head.empty()) return false;
    // Size word, frame (top, left, bottom, right), version opcode.
    const uint16_t sizeWord = head.be16(0);
    const PictRect frame{int16_t(head.be16(2)), int16_t(head.be16(4)), int16_t(head.be16(6)), int16_t(head.be16(8))};
    if (frame.Height() <= 0 || frame.Width() <= 0) return false;
    const bool v2 = head.be16(10) == 0x0011 && head.be16(12) == 0x02FF && head.be16(14) == 0x0C00;
    const bool v1 = head.u8(10) == 0x11 && head.u8(11) == 0x01;
    if (!v1 && !v2) return false;

    PictCursor c(w, kPictureStart + (v2 ? 16 : 12), v2);
    if (v2) {
        // The header opcode's 24 bytes begin with version -1 or, for the extended form, -2.
        const uint16_t version = c.U16();
        if (version != 0xFFFF && version != 0xFFFE) return false;
        c.Skip(22);
    }
    uint64_t end = 0;
    for (uint32_t n = 0; n < kMaxOpcodes && c.Ok() && !Stopping(); ++n) {
        const uint16_t op = v2 ? c.U16() : c.U8();
        if (!c.Ok()) return false;
        if (op == 0x00FF) {
            end = c.Pos();
            break;
        }
        if (!StepOver(c, op)) return false;
        c.Align();
    }
    if (end == 0) return false;
    // A version 1 picture's size word is its length; version 2 writers leave it loose.
    if (v1 && uint16_t(end - kPictureStart) != sizeWord) return false;
    info.Size = end;
    if (args.SizeIsExact) *args.SizeIsExact = 1;
    return true;
}

// The PICT record's parser: a plain picture by its opcode walk (exact), else
// a picture that holds a QuickTime JPEG by its image description.
bool RawFileSys::GetPictSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    if (GetQuickDrawPictSize(info, path, sector, args)) return true;
    return !Stopping() && GetPctSize(info, path, sector, args);
}
