// ASF (WMA audio, WMV video): the size is the larger of the Data Object's end
// and the File Properties' File Size; the Codec List tells the two format ids
// apart (variant 1: one codec, audio; variant 0: more, or one video codec).
#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"

#include <algorithm>

namespace {

// GUIDs as stored on disk.
const uint8_t kHeaderObject[8] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
const uint8_t kDataObject[8] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                     0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t kCodecList[16] = {0x40, 0x52, 0xD1, 0x86, 0x1D, 0x31, 0xD0, 0x11,
                                0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
const uint8_t kContentDescription[16] = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

constexpr uint32_t kWindowSectors = 512;
// Object sizes are 64-bit on disk; a value past this is a damaged field.
constexpr uint64_t kMaxObjectSize = 1ull << 40;

}  // namespace

bool RawFileSys::GetAsfSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow w(*this, path, sector, kWindowSectors * SectorSize);
    if (!w.Load(0)) return false;
    if (!w.View().equals(0, kHeaderObject, 8)) return false;

    uint64_t H = w.View().le64(16);
    if (H > kMaxObjectSize) return false;
    if (!w.Load(H)) return false;
    ByteView v = w.View();
    uint64_t d = w.Rel();
    uint64_t E = H;
    if (v.equals(d, kDataObject, 8) && d + 20 < v.size()) {
        uint64_t dataSize = v.le64(d + 16);
        if (dataSize <= kMaxObjectSize) E = H + dataSize;
    }

    if (!w.Load(0)) return false;
    v = w.View();
    bool found = false;
    bool codecsSeen = false;
    // The header's objects end with the Header Object; past it lies the data,
    // or another file whose objects are not this one's.
    const uint64_t limit = std::min<uint64_t>(v.size(), H);
    for (uint64_t pos = 8; pos + 16 < limit && !Stopping();) {
        if (v.equals(pos, kFileProperties, 16)) {
            pos += 40;
            if (!v.has(pos, 8)) break;
            uint64_t F = v.le64(pos);
            if (F > kMaxObjectSize) F = v.le32(pos);
            info.Size = std::max(E, F);
            SizeClaimedOnly = true;  // header fields: the data packets are not walked
            found = true;
        } else if (v.equals(pos, kCodecList, 16)) {
            pos += 40;
            if (!v.has(pos, 4)) break;
            uint32_t codecs = v.le32(pos);
            // One codec is a sound, unless its entry says video (type 1).
            const bool oneAudio = codecs == 1 && v.le16(pos + 4) != 1;
            found = args.Variant == 1 ? oneAudio : !oneAudio;
            codecsSeen = true;
        } else if (v.equals(pos, kContentDescription, 16)) {
            uint64_t obj = pos;
            if (!v.has(obj, 28)) break;
            uint32_t L = v.le16(obj + 24);
            if (L == 0) L = v.le16(obj + 26);
            if (L == 0) break;
            pos = obj + 34;
            if (!v.has(pos, L)) break;
            // UTF-16LE, narrowed to the low byte of each unit; at most 64 characters.
            QString text;
            uint32_t units = std::min<uint32_t>(L, 128) / 2;
            for (uint32_t i = 0; i < units; ++i) {
                uint8_t c = v.u8(pos + 2 * i);
                if (c == 0) break;
                text.append(QLatin1Char(static_cast<char>(c)));
            }
            CarvedInfoText = text;
            // The title may come before the codec list, which still has to
            // tell audio from video.
            if (found && codecsSeen) break;
        } else {
            pos += 1;
        }
    }
    return found;
}
