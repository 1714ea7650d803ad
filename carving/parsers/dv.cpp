// Raw DV video: a plain run of fixed-size frames with no container and no
// length; the walk steps from frame header to frame header.
#include "carving/RawFileSys.h"

#include "carving/parsers/ByteWindow.h"

namespace {

// Ten DIF sequences of 150 blocks of 80 bytes (525 lines), twelve (625 lines).
constexpr uint64_t kFrame525 = 120000;
constexpr uint64_t kFrame625 = 144000;
// Frames of a stream of ten hours and more.
constexpr uint32_t kMaxFrames = 1u << 24;

// The header block of a frame: section 0, sequence 0, block 0. Byte 3 holds
// the 625-line flag (bit 7) over reserved bits.
bool IsFrameHeader(ByteView v)
{
    if (v.size() < 4 || v.u8(0) != 0x1F || v.u8(2) != 0x00) return false;
    if (v.u8(1) == 0x07 && (v.u8(3) == 0x3F || v.u8(3) == 0xBF)) return true;
    return v.u8(3) == 0x80;
}

}  // namespace

bool RawFileSys::GetDvSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow file(*this, path, sector, 2 * SectorSize);
    ByteView head = file.Bytes(0, 2 * SectorSize);
    if (head.empty()) return false;
    if (!IsFrameHeader(head)) return false;
    // The frame size follows the line flag; a stream whose flag disagrees
    // with its frame spacing is taken by the spacing.
    const bool flag625 = (head.u8(3) & 0x80) != 0;
    uint64_t frame = flag625 ? kFrame625 : kFrame525;
    const uint64_t other = flag625 ? kFrame525 : kFrame625;
    if (!IsFrameHeader(file.Bytes(frame, 4)) && IsFrameHeader(file.Bytes(other, 4))) frame = other;
    if (Stopping()) return false;

    uint64_t pos = frame;  // the header at 0 counts the first frame
    bool found = false;
    for (uint32_t n = 0; n < kMaxFrames; ++n) {
        if (!IsFrameHeader(file.Bytes(pos, 4))) break;
        pos += frame;
        found = true;
        if (Stopping()) break;
    }
    if (!found) return false;
    info.Size = pos;
    if (args.SizeIsExact) *args.SizeIsExact = 1;
    return true;
}
