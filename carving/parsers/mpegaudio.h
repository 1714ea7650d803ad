#pragma once
// The MPEG audio frame header (ISO/IEC 11172-3, 13818-3): a 32-bit word
// assembled from four file bytes, the first most significant.

#include <cstdint>

namespace mpeg {

struct FrameHeader {
    uint32_t word = 0;

    static FrameHeader FromBytes(const uint8_t* b)
    {
        return {uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]};
    }
    uint32_t SyncBits() const { return word >> 21; }
    uint32_t VersionId() const { return (word >> 19) & 3; }  // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
    uint32_t LayerBits() const { return (word >> 17) & 3; }  // 1 Layer III, 2 Layer II, 3 Layer I
    uint32_t BitrateIndex() const { return (word >> 12) & 15; }
    uint32_t SampleRateIndex() const { return (word >> 10) & 3; }
    uint32_t PaddingBit() const { return (word >> 9) & 1; }
    uint32_t Emphasis() const { return word & 3; }

    // Sync 0x7FF and none of the reserved values.
    bool IsValid() const
    {
        return SyncBits() == 0x7FF && VersionId() != 1 && LayerBits() != 0 && BitrateIndex() != 0 &&
               BitrateIndex() != 15 && SampleRateIndex() != 3 && Emphasis() != 2;
    }
    uint32_t SampleRate() const;  // Hz, 0 for reserved values
    uint32_t Bitrate() const;     // kbit/s, 0 for index 0 and 15
    // Bytes of the frame by the standard's formula for its layer and version;
    // 0 for an invalid header.
    uint32_t FrameLength() const;
};

// Layer III bitrates in kbit/s: row 1 for MPEG-1, row 0 for the lower sampling rates.
uint32_t LayerThreeBitrate(bool mpeg1, uint32_t index);
uint32_t SampleRate(uint32_t versionId, uint32_t index);

}  // namespace mpeg
