// GIF, PNG and BMP: the sectors after a carved file may hold anything, so
// the walks follow the formats' own block and chunk lengths and bound their work.
#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"
#include "carving/parsers/CarvedDate.h"
#include "carving/parsers/tiff.h"

#include <cstdlib>

namespace {

QString DimensionText(uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0 || width > 9999 || height > 9999) return {};
    return QStringLiteral("(%1x%2)").arg(width).arg(height);
}

constexpr uint64_t kMaxGifOffset = 0xFFFFFFFFull;  // the GIF walk counts in 32 bits
constexpr uint32_t kMaxGifBlocks = 1u << 20;
constexpr uint64_t kPngFirstImageDataCap = 10485760;
constexpr uint32_t kMaxPngChunks = 1u << 22;
constexpr uint32_t kMaxPngTextRead = 4096;
constexpr uint64_t kBmpCap = 52428800;

// Steps over a chain of GIF data sub-blocks from off (each a length byte and
// that many bytes, ended by a zero length). False when the chain leaves the
// readable medium or the 32-bit range; off is then where it stopped.
bool SkipSubBlocks(ByteWindow& s, uint64_t& off)
{
    for (uint32_t i = 0;; ++i) {
        if ((i & 0xFFF) == 0xFFF && s.Stopping()) return false;
        int n = s.Byte(off);
        if (n < 0 || off > kMaxGifOffset) return false;
        off += 1;
        if (n == 0) return true;
        off += static_cast<uint64_t>(n);
    }
}

bool IsChunkType(ByteView t)
{
    if (t.size() < 4) return false;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = t.u8(i);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

}  // namespace

// GIF: the screen descriptor and its colour table, then extension and image
// blocks with their sub-blocks, up to the trailer (3B), whatever follows it
// (zero filler after a file is no part of it). A walk that meets anything else, an
// unreadable sector or a stop request takes the file as far as it got.
bool RawFileSys::GetGifSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow s(*this, path, sector);
    ByteView h = s.At(0, 13);
    if (h.empty() || !(h.equals(0, "GIF87a") || h.equals(0, "GIF89a"))) return false;
    uint32_t width = h.le16(6), height = h.le16(8);
    uint8_t packed = h.u8(10);
    uint64_t off = 13;
    if (packed & 0x80) off += 3ull << ((packed & 7) + 1);

    for (uint32_t blocks = 0; blocks < kMaxGifBlocks && !Stopping(); ++blocks) {
        int b = s.Byte(off);
        if (b == 0x3B) {
            off += 1;
            SizeFromStructure = true;
            SizeChecked = true;
            break;
        }
        if (b == 0x21) {
            off += 2;
            if (!SkipSubBlocks(s, off)) break;
        } else if (b == 0x2C) {
            ByteView d = s.At(off, 10);
            if (d.empty()) break;
            uint8_t local = d.u8(9);
            off += 10;
            if (local & 0x80) off += 3ull << ((local & 7) + 1);
            off += 1;  // LZW minimum code size
            if (!SkipSubBlocks(s, off)) break;
        } else {
            break;
        }
        if (off > kMaxGifOffset) break;
    }
    if (off > kMaxGifOffset) off = kMaxGifOffset;
    info.Size = off;
    info.EmbeddedImageLength[0] = static_cast<uint32_t>(off);
    CarvedInfoText = DimensionText(width, height);
    return true;
}

// PNG: a chunk walk by the chunks' lengths from IHDR to IEND, so text and
// other chunks after the image data are carved with the file. Image data must
// begin within 10 MiB. A read failure or a stop request rejects the file; a
// damaged chunk after image data ends the file after the last good chunk.
bool RawFileSys::GetPngSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow s(*this, path, sector);
    ByteView h = s.At(0, 8);
    static const uint8_t kMagic[4] = {0x89, 0x50, 0x4E, 0x47};
    if (h.empty() || !h.equals(0, kMagic, 4)) return false;
    if (Stopping()) return false;

    uint64_t off = 8;
    uint64_t size = 0;
    bool imageData = false;
    uint32_t width = 0, height = 0;
    std::optional<QByteArray> source, creation;
    for (uint32_t chunks = 0;; ++chunks) {
        if (Stopping() || chunks >= kMaxPngChunks) return false;
        ByteView c = s.At(off, 8);
        if (c.empty()) return false;
        uint32_t len = c.be32(0);
        ByteView type = c.sub(4, 4);
        if (!IsChunkType(type) || len > 0x7FFFFFFFu) {
            if (!imageData) return false;
            size = off;
            break;
        }
        if (type.equals(0, "IHDR")) {
            ByteView d = s.At(off + 8, 8);
            width = d.be32(0);
            height = d.be32(4);
        } else if (type.equals(0, "tEXt") || type.equals(0, "zTXt")) {
            // zTXt text is kept as it stands, without inflating it.
            uint32_t take = std::min(len, kMaxPngTextRead);
            ByteView d = s.At(off + 8, take);
            if (len > 7 && d.equals(0, "Source\0", 7))
                source = QByteArray(reinterpret_cast<const char*>(d.data()) + 7, static_cast<int>(take - 7));
            else if (len > 13 && d.equals(0, "CreationTime\0", 13))
                creation = QByteArray(reinterpret_cast<const char*>(d.data()) + 13, static_cast<int>(take - 13));
        } else if (type.equals(0, "IDAT")) {
            imageData = true;
        } else if (type.equals(0, "IEND")) {
            if (!imageData) return false;
            size = off + 12 + len;
            SizeFromStructure = true;
            SizeChecked = true;
            break;
        }
        off += 12ull + len;
        if (!imageData && off > kPngFirstImageDataCap) return false;
    }

    info.Size = size;
    info.EmbeddedImageLength[0] = static_cast<uint32_t>(size);
    CarvedInfoText.clear();
    if (creation) {
        QByteArray digits = CompactDateDigits(*creation);
        SetCompactDate(info, digits);
        AppendDateToInfoText(CarvedInfoText, CompactDateText(digits));
    }
    if (source) {
        int nul = source->indexOf('\0');
        CarvedInfoText += QString::fromLatin1(nul >= 0 ? source->left(nul) : *source);
    }
    CarvedInfoText += DimensionText(width, height);
    return true;
}

// BMP: the size from the headers. Rows are padded to four bytes and a
// top-down image has a negative height; the file-size field raises a smaller
// result (it also covers a profile behind the pixels).
bool RawFileSys::GetBmpSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow w(*this, path, sector, 1 * SectorSize);
    if (!w.Load(0)) return false;
    ByteView v = w.View();
    uint64_t F = v.le32(2);
    uint32_t reserved = v.le32(6);
    uint64_t D = v.le32(10);
    uint32_t H = v.le32(14);
    uint64_t I = v.le32(34);
    if (reserved != 0) return false;

    auto i16 = [&](uint64_t off) { return static_cast<int64_t>(ReadI16(v.data() + off, 0)); };
    auto i32 = [&](uint64_t off) { return static_cast<int64_t>(static_cast<int32_t>(v.le32(off))); };
    int64_t width = 0, height = 0;
    uint64_t size = 0;
    auto rows = [&](int64_t bits) {
        uint64_t w64 = static_cast<uint64_t>(std::llabs(width));
        uint64_t h64 = static_cast<uint64_t>(std::llabs(height));
        uint64_t b64 = bits > 0 ? static_cast<uint64_t>(bits) : 0;
        if (w64 > (1u << 24) || h64 > (1u << 24)) return UINT64_MAX;  // beyond any cap
        uint64_t rowBytes = ((w64 * b64 + 31) / 32) * 4;
        return D + rowBytes * h64;
    };
    if (H == 12) {
        width = i16(18);
        height = i16(20);
        size = std::max(rows(i16(24)), F);
    } else if (I != 0) {
        width = i32(18);
        height = i32(22);
        size = D + I;
        if (F > size && F <= kBmpCap) size = F;
    } else if (H > 39) {
        width = i32(18);
        height = i32(22);
        size = std::max(rows(i16(28)), F);
    } else {
        width = i32(18);
        height = i32(20);
        size = std::max(rows(i16(24)), F);
    }
    if (size > kBmpCap) return false;
    info.Size = size;
    info.EmbeddedImageLength[0] = static_cast<uint32_t>(size);
    CarvedInfoText = DimensionText(static_cast<uint64_t>(std::llabs(width)), static_cast<uint64_t>(std::llabs(height)));
    return true;
}
