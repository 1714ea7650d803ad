// Matroska (size from the Segment element), MXF (a walk over KLV packets)
// and VID files (a length field in one of three headers).
#include "carving/RawFileSys.h"

#include "carving/parsers/ByteWindow.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kEbmlHeaderId[] = {0x1A, 0x45, 0xDF, 0xA3};
constexpr uint8_t kSegmentId[] = {0x18, 0x53, 0x80, 0x67};
constexpr uint8_t kInfoId[] = {0x15, 0x49, 0xA9, 0x66};
constexpr uint32_t kClusterId = 0x1F43B675;
constexpr uint32_t kMaxElements = 1u << 24;
constexpr uint32_t kInfoTextBytes = 128;

// An EBML variable-size number at v[off]: its length from the leading zero
// bits of the first byte, its value without the length marker. False when the
// first byte is 0 or the bytes are not there. unknown: every value bit is 1
// (a size that the writer did not know).
bool ReadVint(ByteView v, uint64_t off, uint64_t& value, uint32_t& length, bool& unknown)
{
    const uint8_t first = v.u8(off);
    if (first == 0 || !v.has(off, 1)) return false;
    length = 1;
    while (!(first & (0x80 >> (length - 1)))) ++length;
    if (!v.has(off, length)) return false;
    const uint64_t raw = v.be(off, length);
    const uint64_t mask = (length == 8 ? ~uint64_t(0) >> 8 : (uint64_t(1) << (7 * length)) - 1);
    value = raw & mask;
    unknown = value == mask;
    return true;
}

// An EBML element ID (1 to 4 bytes, the marker kept).
bool ReadElementId(ByteView v, uint64_t off, uint32_t& id, uint32_t& length)
{
    const uint8_t first = v.u8(off);
    if (first < 0x10 || !v.has(off, 1)) return false;
    length = first >= 0x80 ? 1 : first >= 0x40 ? 2 : first >= 0x20 ? 3 : 4;
    if (!v.has(off, length)) return false;
    id = static_cast<uint32_t>(v.be(off, length));
    return true;
}

bool IsSegmentChild(uint32_t id)
{
    switch (id) {
    case 0x114D9B74:  // SeekHead
    case 0x1549A966:  // Info
    case 0x1654AE6B:  // Tracks
    case kClusterId:
    case 0x1C53BB6B:  // Cues
    case 0x1941A469:  // Attachments
    case 0x1043A770:  // Chapters
    case 0x1254C367:  // Tags
    case 0xEC:        // Void
    case 0xBF:        // CRC-32
        return true;
    default: return false;
    }
}

bool IsClusterChild(uint32_t id)
{
    switch (id) {
    case 0xE7:
    case 0xA7:
    case 0xAB:
    case 0xA3:
    case 0xA0:
    case 0xAF:
    case 0x5854:
    case 0xEC:
    case 0xBF: return true;
    default: return false;
    }
}

// A Segment whose size the writer did not know (a live recording) ends after
// its last child; clusters of unknown size end at the first element that
// cannot be one of their children.
uint64_t UnknownSegmentEnd(ByteWindow& file, uint64_t pos)
{
    bool inOpenCluster = false;
    for (uint32_t n = 0; n < kMaxElements; ++n) {
        if (file.Stopping()) break;
        ByteView v = file.Bytes(pos, 12);
        uint32_t id = 0, idLength = 0, sizeLength = 0;
        uint64_t size = 0;
        bool unknown = false;
        if (!ReadElementId(v, 0, id, idLength) || !ReadVint(v, idLength, size, sizeLength, unknown)) break;
        const bool child = IsClusterChild(id) && inOpenCluster;
        if (!child && !IsSegmentChild(id)) break;
        if (unknown) {
            if (id != kClusterId) break;
            inOpenCluster = true;
            pos += idLength + sizeLength;
            continue;
        }
        // Any other element of the Segment closes an open cluster.
        if (!IsClusterChild(id)) inOpenCluster = false;
        const uint64_t whole = idLength + sizeLength + size;
        if (whole > kMaxCarvedOffset - pos) break;
        pos += whole;
    }
    return pos;
}

// The info text: the first SeekHead entry (at f + 17) points at the Info
// element with a 2-byte position; in Info, the 20 bytes before the Duration
// element become the text.
void ReadSegmentInfoText(ByteWindow& file, uint64_t f, uint32_t sectorSize, QString& infoText)
{
    ByteView seek = file.Bytes(f, 32);
    if (!seek.equals(23, kInfoId, 4)) return;
    const int64_t m = static_cast<int16_t>(seek.be16(30));
    const int64_t p = int64_t(f) + m + 12;
    if (p < 0) return;
    const uint64_t at = static_cast<uint64_t>(p);
    const uint64_t windowStart = at - at % sectorSize;
    ByteView w = file.Bytes(windowStart, 2 * sectorSize);
    const uint64_t i = at - windowStart;
    if (!w.equals(i, kInfoId, 4)) return;
    const uint64_t e = i + w.u8(i + 5);
    char text[kInfoTextBytes] = {};
    bool found = false;
    for (uint64_t q = i; q <= e && q + 2 <= w.size(); ++q) {
        if (file.Stopping()) break;
        if (w.u8(q) == 0x44 && w.u8(q + 1) == 0x89) {
            const uint64_t from = q >= 20 ? q - 20 : 0;
            std::memset(text, 0, sizeof text);
            std::memcpy(text, w.data() + from, static_cast<size_t>(q - from));
            found = true;
        } else if (w.u8(q) == 0x7B && w.u8(q + 1) == 0xA9) {
            q += 3;
        }
    }
    if (found) infoText = QString::fromLatin1(text, static_cast<qsizetype>(strnlen(text, sizeof text)));
}

// One KLV packet of MXF: a 16-byte key, a BER length, the value. Returns
// false when the length form cannot be read (indefinite or longer than 8).
bool KlvLength(ByteView v, uint64_t& total)
{
    const uint8_t b = v.u8(16);
    if (!v.has(16, 1)) return false;
    if (b < 0x80) {
        total = 17 + uint64_t(b);
        return true;
    }
    const uint32_t n = b & 0x7F;
    if (n == 0 || n > 8 || !v.has(17, n)) return false;
    const uint64_t length = v.be(17, n);
    if (length > kMaxCarvedOffset) return false;
    total = 17 + n + length;
    return true;
}

bool IsMxfKey(ByteView v)
{
    static const uint8_t kSmpte[] = {0x06, 0x0E, 0x2B, 0x34};
    static const uint8_t kDark1[] = {0x80, 0x53, 0x08, 0x00};
    static const uint8_t kDark2[] = {0x96, 0x13, 0xB3, 0x8A};
    return v.equals(0, kSmpte, 4) || v.equals(0, kDark1, 4) || v.equals(0, kDark2, 4);
}

}  // namespace

bool RawFileSys::GetMkvSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow file(*this, path, sector, 2 * SectorSize);
    ByteView head = file.Bytes(0, 2 * SectorSize);
    if (head.empty() || !head.equals(0, kEbmlHeaderId, 4)) return false;

    // The Segment follows the EBML header, whose size says where; writers
    // commonly put it at 40 or 24.
    uint64_t f = 0;
    uint64_t headerSize = 0;
    uint32_t sizeLength = 0;
    bool unknown = false;
    if (ReadVint(head, 4, headerSize, sizeLength, unknown) && !unknown && headerSize < 2 * SectorSize &&
        head.equals(4 + sizeLength + headerSize, kSegmentId, 4))
        f = 4 + sizeLength + headerSize;
    else if (head.equals(40, kSegmentId, 4)) f = 40;
    else if (head.equals(24, kSegmentId, 4)) f = 24;
    else return false;

    uint64_t segmentSize = 0;
    ByteView seg = file.Bytes(f, 12);
    if (!ReadVint(seg, 4, segmentSize, sizeLength, unknown)) return false;
    const uint64_t dataStart = f + 4 + sizeLength;
    if (unknown) info.Size = UnknownSegmentEnd(file, dataStart);
    else info.Size = dataStart + std::min(segmentSize, kMaxCarvedOffset);
    SizeClaimedOnly = true;  // the segment's size field, or a guess where it has none

    ReadSegmentInfoText(file, f, SectorSize, CarvedInfoText);
    return true;
}

bool RawFileSys::GetMxfSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow file(*this, path, sector, 4 * SectorSize);
    ByteView head = file.Bytes(0, 2 * SectorSize);
    static const uint8_t kPartitionPack[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01};
    if (head.empty() || !head.equals(0, kPartitionPack, 8)) return false;
    uint64_t pos = 0;
    if (!KlvLength(head, pos)) return false;

    uint32_t walked = 0;
    for (uint32_t n = 0; n < kMaxElements; ++n) {
        if (Stopping()) break;
        // The source may end right after the file's last packet.
        ByteView v = file.Bytes(pos, 32);
        if (v.size() < 4 || !IsMxfKey(v)) break;
        ++walked;
        uint64_t total = 0;
        if (!KlvLength(v, total) || total > kMaxCarvedOffset - pos) break;
        pos += total;
    }
    if (walked == 0 || pos == 0) return false;
    info.Size = pos;
    if (args.SizeIsExact) *args.SizeIsExact = 1;
    return true;
}

bool RawFileSys::GetVidSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow file(*this, path, sector, 2 * SectorSize);
    ByteView head = file.Bytes(0, 2 * SectorSize);
    if (head.empty()) return false;
    static const uint8_t kFlash7[] = {0x46, 0x57, 0x53, 0x07};
    static const uint8_t kAppleDouble[] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
    uint64_t size = 0;
    if (head.equals(0, "RES ")) {
        if (!head.equals(8, "VID HEAD")) return false;
        size = uint64_t(head.le32(4)) + 8;
    } else if (head.equals(0, kFlash7, 4)) {
        size = head.le32(4);
    } else if (head.equals(0, kAppleDouble, 8) && head.equals(8, "Mac OS X")) {
        // Offset plus length of the second entry.
        size = uint64_t(head.be32(42)) + head.be32(46);
        if (head.equals(84, "ATTR") && !Stopping()) {
            QByteArray name;
            for (uint64_t p = 84; p + 6 <= head.size();) {
                if (Stopping()) break;
                if (!head.equals(p, "&name=")) {
                    ++p;
                    continue;
                }
                // The name up to and including its first '.'.
                uint64_t q = p + 6, end = q;
                while (end < head.size() && end - q < kInfoTextBytes) {
                    if (head.u8(end++) == '.') break;
                }
                name = QByteArray(reinterpret_cast<const char*>(head.data() + q), static_cast<qsizetype>(end - q));
                p = end;
            }
            qsizetype nul = name.indexOf('\0');
            if (nul >= 0) name.truncate(nul);
            CarvedInfoText = QString::fromLatin1(name);
        }
    } else {
        return false;
    }
    info.Size = size;
    return true;
}
