// RealMedia: chunks of a 4-byte identifier and a 4-byte size, walked up to
// the end of the last index chunk; the file is named after its play time and
// recording date. RealAudio: sized from its header lengths.
#include "carving/RawFileSys.h"

#include "carving/parsers/ByteWindow.h"
#include "carving/parsers/CarvedDate.h"

#include <algorithm>

namespace {

constexpr uint32_t kMaxChunks = 1u << 20;
constexpr uint32_t kDateTextBytes = 127;

// A date property of an "MDPR" chunk: the name, 4 bytes, a 16-bit value
// length and the value.
bool TakeDateProperty(ByteView v, uint64_t p, const char* name, size_t nameLength, QByteArray& dateText, uint64_t& next)
{
    if (!v.equals(p, name, nameLength)) return false;
    const uint64_t lengthAt = p + nameLength + 4, valueAt = lengthAt + 2;
    const uint32_t length = v.has(lengthAt, 2) ? v.be16(lengthAt) : 0;
    ByteView value = v.from(valueAt);
    value = value.sub(0, std::min<uint64_t>({length, kDateTextBytes, value.size()}));
    dateText = QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size()));
    qsizetype nul = dateText.indexOf('\0');
    if (nul >= 0) dateText.truncate(nul);
    next = valueAt + 1;
    return true;
}

}  // namespace

bool RawFileSys::GetRmSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    const uint32_t window = 2 * SectorSize;
    ByteWindow file(*this, path, sector, window);
    QString playText;
    QByteArray dateText;
    bool haveDate = false, recognised = false;
    bool mediaHeaderAtStart = false, dataPassed = false;
    uint32_t milliseconds = 0, next = 0, count = 0;
    uint64_t pos = 0;

    for (uint32_t n = 0; n < kMaxChunks; ++n) {
        if (Stopping()) break;
        // Fields are read in the two sectors that hold the chunk's start, as
        // far as they reach.
        const uint32_t r = static_cast<uint32_t>(pos % SectorSize);
        ByteView v = file.Bytes(pos, window - r);
        if (v.size() < 4) break;

        bool pass = false;
        if (v.equals(0, ".RMF")) {
            if (pos == 0) mediaHeaderAtStart = true;
            pass = true;
        } else if (v.equals(0, "CONT")) {
            pass = true;
        } else if (v.equals(0, "DATA")) {
            pass = true;
            dataPassed = true;
        } else if (v.equals(0, "PROP")) {
            if (34 < v.size()) milliseconds = v.be32(30);
            playText = DurationText(milliseconds / 1000);
            pass = true;
        } else if (v.equals(0, "MDPR")) {
            const uint64_t chunkEnd = 8 < v.size() ? v.be32(4) : 0;
            for (uint64_t p = 4; p <= chunkEnd && p + 17 < v.size();) {
                uint64_t after = p + 1;
                if (TakeDateProperty(v, p, "Creation Date", 13, dateText, after) ||
                    TakeDateProperty(v, p, "Modification Date", 17, dateText, after))
                    haveDate = true;
                p = after;
            }
            pass = true;
        } else if (v.equals(0, "INDX") || v.equals(0, "RMMD")) {
            if (20 < v.size()) next = v.be32(16);
            recognised = true;
            if (next != 0 && next > pos) {
                pos = next;
                continue;
            }
            if (next != 0 && next < pos) {
                pos += next;
                break;
            }
            // The last index (an index pointing at itself counts as last).
            if (14 < v.size()) count = v.be32(10);
            pos += 20 + 14 * uint64_t(count);
            break;
        } else {
            break;
        }
        if (pass) {
            if (!(8 < v.size())) break;
            const uint32_t size = v.be32(4);
            if (size == 0 || pos >= kMaxCarvedOffset) break;
            pos += size;
            // Both media data and an index are seen: a file whose writer left
            // out the index ends with its data chunk.
            if (mediaHeaderAtStart && dataPassed) recognised = true;
        }
    }
    if (!recognised) return false;

    info.Size = pos;
    if (!playText.isEmpty()) {
        playText.replace(QLatin1Char(':'), QLatin1Char('-'));
        CarvedInfoText = playText;
    }
    if (haveDate) {
        const QByteArray digits = CompactDateDigits(dateText);
        SetCompactDate(info, digits);
        AppendDateToInfoText(CarvedInfoText, CompactDateText(digits));
    }
    return true;
}

bool RawFileSys::GetRaSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    const uint32_t window = 2 * SectorSize;
    ByteWindow file(*this, path, sector, window);
    ByteView head = file.Bytes(0, window);
    static const uint8_t kMagic[] = {0x2E, 0x72, 0x61, 0xFD};
    if (head.empty() || !head.equals(0, kMagic, 4)) return false;
    uint64_t offset = 8, size = 0;
    if (head.equals(8, ".ra4")) offset = size = uint64_t(head.be32(12)) + 16;
    const uint32_t r = static_cast<uint32_t>(offset % SectorSize);
    ByteView v = file.Bytes(offset, window - r);
    if (v.empty() || !v.equals(0, "RaTC")) return false;
    if (8 < v.size()) size += v.be32(4);
    size += 8;
    info.Size = size;
    return true;
}
