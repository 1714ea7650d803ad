// Photoshop (PSD and PSB), TGA, InDesign and PICT documents.
#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint32_t kPsdMaxChannels = 56;
constexpr uint32_t kPsdMaxSide = 300000;  // the large-document form's limit
constexpr uint32_t kPsdMaxResources = 4096;
constexpr uint64_t kTgaFooterSearch = 1u << 20;

uint64_t RoundUp(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit * unit; }

// The slices resource (1050) keeps the group name that Photoshop sets to the
// document's name. Walks the resource blocks from first to sectionEnd and
// returns true with name set when the resource was found.
bool FindSlicesName(ByteWindow& win, uint64_t first, uint64_t sectionEnd, QString& name)
{
    uint64_t b = first;
    for (uint32_t i = 0; i < kPsdMaxResources && b < sectionEnd; ++i) {
        if (win.Stopping()) return false;
        if (!win.Cover(b, 16)) return false;
        ByteView v = win.From(b);
        if (!v.equals(0, "8BIM")) {
            // Some writers leave one byte of padding before a block.
            if (!v.equals(1, "8BIM")) return false;
            b += 1;
            v = v.from(1);
        }
        // Block: "8BIM", id, Pascal name padded to an even length, data size, data padded to even.
        uint16_t id = v.be16(4);
        uint64_t nameBytes = (uint64_t(v.u8(6)) + 2) & ~uint64_t(1);
        uint64_t sizeAt = 6 + nameBytes;
        if (!win.Cover(b + sizeAt, 4)) return false;
        uint64_t dataSize = win.From(b + sizeAt).be32(0);
        uint64_t data = b + sizeAt + 4;
        if (id == 1050) {
            // Slices version 6: version, bounding rectangle, then the group name
            // as a 32-bit count of UTF-16 units and the units.
            if (!win.Cover(data, 24)) return false;
            ByteView d = win.From(data);
            int n = static_cast<int16_t>(d.be16(22));
            if (n < 0 || n > 127) n = 127;
            name.clear();
            for (int j = 0; j < n && d.has(24 + 2 * uint64_t(j), 2); ++j) name.append(QChar(d.be16(24 + 2 * j)));
            return true;
        }
        b = data + RoundUp(dataSize, 2);
    }
    return false;
}

}  // namespace

// Returns true with Size at the end of the image data; false on a failed read,
// a missing first resource block, a header out of range or an unknown compression.
bool RawFileSys::GetPsdSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    if (Stopping()) return false;
    ByteWindow win(*this, path, sector, 10 * SectorSize);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView h = win.From(0);
    // Header: version (1 PSD, 2 the large-document form with 64-bit lengths), channels, height, width, depth.
    uint16_t version = h.be16(4);
    bool large = version == 2;
    int32_t channels = static_cast<int16_t>(h.be16(12));
    uint32_t height = h.be32(14);
    uint32_t width = h.be32(18);
    uint16_t depth = h.be16(22);
    uint64_t colourModeLength = h.be32(26);
    if (channels < 1 || uint32_t(channels) > kPsdMaxChannels || height == 0 || width == 0 || height > kPsdMaxSide ||
        width > kPsdMaxSide)
        return false;

    uint64_t resourcesAt = colourModeLength + 30;
    if (!win.Cover(resourcesAt, 8)) return false;
    uint64_t resourcesLength = win.From(resourcesAt).be32(0);
    if (!win.From(resourcesAt).equals(4, "8BIM")) return false;
    uint64_t firstBlock = resourcesAt + 4;
    uint64_t layersAt = firstBlock + resourcesLength;
    if (!win.Cover(layersAt, 8)) return false;
    uint64_t layersLength = large ? win.From(layersAt).be64(0) : win.From(layersAt).be32(0);
    uint64_t image = layersAt + (large ? 8 : 4) + layersLength;
    if (image < layersAt) return false;
    if (!win.Cover(image, 2)) return false;
    uint16_t compression = win.From(image).be16(0);

    // Bytes of one row of one channel: bitmaps pack eight pixels a byte, deeper
    // images take depth / 8 bytes a sample.
    uint64_t rowBytes = depth == 1 ? (uint64_t(width) + 7) / 8 : uint64_t(width) * std::max<uint16_t>(depth / 8, 1);
    uint64_t rows = uint64_t(channels) * height;
    uint64_t dataLength = 0;
    if (compression == 0) {
        dataLength = rows * rowBytes;
    } else if (compression == 1) {
        // Run-length rows: a table of byte counts (16-bit, 32-bit in the large form), one per row.
        uint32_t countWidth = large ? 4 : 2;
        uint64_t sum = 0;
        uint64_t p = image + 2;
        for (uint64_t r = 0; r < rows;) {
            if (Stopping()) return false;
            if (!win.Cover(p, countWidth)) return false;
            ByteView t = win.From(p);
            uint64_t n = std::min<uint64_t>(rows - r, t.size() / countWidth);
            if (n == 0) return false;  // the source ends inside the table
            for (uint64_t i = 0; i < n; ++i) sum += large ? t.be32(i * 4) : t.be16(i * 2);
            r += n;
            p += n * countWidth;
        }
        dataLength = rows * countWidth + sum;
    } else {
        return false;
    }
    info.Size = image + 2 + dataLength;

    QString name;
    if (FindSlicesName(win, firstBlock, layersAt, name)) CarvedInfoText = name;
    return true;
}

// Returns true for an uncompressed true-colour or greyscale TGA; Size covers
// the pixels and the format's footer.
bool RawFileSys::GetTgaSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, 2 * SectorSize);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView h = win.From(0);
    // No image id, no colour map, image type 2 (true colour) or 3 (greyscale).
    static const uint8_t kTrueColour[8] = {0, 0, 2, 0, 0, 0, 0, 0};
    static const uint8_t kGrey[8] = {0, 0, 3, 0, 0, 0, 0, 0};
    if (!h.equals(0, kTrueColour, 8) && !h.equals(0, kGrey, 8)) return false;
    uint8_t depth = h.u8(16);
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
    uint64_t pixels = uint64_t(h.le16(12)) * h.le16(14) * depth / 8;
    uint64_t pixelsEnd = 18 + pixels;
    // Without a footer the file ends at the pixels (ImageMagick writes no
    // footer); eight bytes more would be the next file's.
    info.Size = pixelsEnd;

    // A version 2 file ends in a 26-byte footer ("TRUEVISION-XFILE.", NUL),
    // right after the pixels or after the extension area (495 bytes, its own
    // size first) and the tables it points to.
    if (!win.Cover(pixelsEnd, 26)) return true;
    ByteView t = win.From(pixelsEnd);
    if (t.equals(8, "TRUEVISION-XFILE.\0", 18)) {
        info.Size = pixelsEnd + 26;
        return true;
    }
    if (t.le16(0) != 495) return true;
    ByteWindow search(*this, path, sector, ByteWindow::kStreamBytes);
    if (!search.Allocated()) return true;
    for (uint64_t p = pixelsEnd + 8; p - pixelsEnd < kTgaFooterSearch;) {
        if (Stopping() || !search.Cover(p, 26)) return true;
        ByteView v = search.From(p);
        if (v.size() < 26) return true;
        for (uint64_t i = 0; i + 18 <= v.size(); ++i) {
            if (v.u8(i) == 'T' && v.equals(i, "TRUEVISION-XFILE.\0", 18) && i >= 8 && v.le32(i - 8) == pixelsEnd) {
                info.Size = p + i + 18;
                return true;
            }
        }
        p += v.size() - 25;  // overlap so a footer and its offset field across windows are seen
    }
    return true;
}

// Returns true with Size at the end of the page that holds the end of the XMP
// packet (and the stream trailer after it).
bool RawFileSys::GetInddSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    if (Stopping()) return false;
    ByteWindow win(*this, path, sector, 500 * SectorSize);
    if (!win.Allocated() || !win.Load(0)) return false;
    if (!win.From(0).equals(16, "DOCUMENT")) return false;
    bool little = win.From(0).u8(24) == 1;

    // The largest page number in the page tables gives the end of the database.
    uint64_t lastPage = 0;
    for (uint64_t block : {uint64_t(32768), uint64_t(36864)}) {
        if (Stopping()) break;
        if (!win.Cover(block, 4096)) return false;
        ByteView b = win.From(block);
        for (uint64_t o = 128; o <= 4088; o += 4) lastPage = std::max<uint64_t>(lastPage, b.le32(o));
    }
    uint64_t base = (lastPage + 1) * 4096;
    if (!win.Load(base)) return false;

    // The XMP stream follows in its own pages: a 32-byte stream header, the
    // packet length, the packet.
    uint64_t packet = 0;
    for (int k = 0; k < 50 && packet == 0; ++k) {
        if (Stopping()) return false;
        uint64_t c = base + 36 + uint64_t(k) * 4096;
        if (!win.Holds(c, 16)) return false;
        if (win.From(c).equals(0, "<?xpacket begin=")) packet = c;
    }
    if (packet == 0) return false;
    ByteView lengthField = win.From(packet - 4);
    uint64_t end = packet + (little ? lengthField.le32(0) : lengthField.be32(0));
    if (end < 19 || !win.Cover(end - 19, 14) || !win.From(end - 19).equals(0, "<?xpacket end=")) return false;
    // The stream's 32-byte trailer follows the packet; the file is whole pages.
    info.Size = RoundUp(end + 32, 4096);
    return true;
}

// Returns true for a PICT that holds a QuickTime JPEG image; Size from its
// compressed-data length.
bool RawFileSys::GetPctSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow win(*this, path, sector, 2 * SectorSize);
    if (!win.Allocated() || !win.Load(0)) return false;
    ByteView v = win.From(0);
    // Low byte of the image description's size (86) and the codec "jpeg".
    if (!v.equals(139, "\x56jpeg", 5)) return false;
    info.Size = uint64_t(v.be32(64)) + 196;
    return true;
}
