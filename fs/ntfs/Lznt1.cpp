/*
 * Expands LZNT1 data chunk by chunk, each into its own 4,096-byte slot of the destination. The
 * outer loop checks a chunk's header and bounds, then either copies a stored chunk or decodes flag
 * bytes, literals and back-references. Two positions advance separately: d moves by whole slots,
 * while count adds up only the bytes decoded.
 */
#include "fs/ntfs/Lznt1.h"

#include <cstring>

namespace {

constexpr uint32_t kChunkOut = 4096;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

bool DecompressLznt1(uint8_t* dst, uint32_t& count, const uint8_t* src, uint32_t srcLen)
{
    const uint32_t capacity = count;
    count = 0;
    if (srcLen == 0 || capacity == 0 || (srcLen >= 2 && Le16(src) == 0)) return true;
    uint32_t d = 0, s = 0;
    for (;;) {
        // A whole free slot is required even for a short chunk, because its tail is zero-filled.
        // With a capacity of 5,000 a second chunk is refused.
        if (capacity - d < kChunkOut || srcLen - s < 6) return false;
        const uint16_t header = Le16(src + s);
        // Header bits 0-11: the chunk's length with its header, minus 3.
        const uint32_t end = s + (header & 0x0FFFu) + 3;
        if (end > srcLen) return false;
        uint8_t* out = dst + d;
        if (!(header & 0x8000)) {
            // Stored: exactly one chunk of output.
            if (end - (s + 2) != kChunkOut) return false;
            std::memcpy(out, src + s + 2, kChunkOut);
            count += kChunkOut;
        } else {
            uint32_t pos = s + 2, written = 0;
            while (pos < end) {
                const uint8_t flags = src[pos++];
                for (int bit = 0; bit < 8 && pos < end; ++bit) {
                    // Flags are used from the lowest bit up: 0 is a literal byte, 1 a two-byte
                    // token.
                    if (!(flags & (1u << bit))) {
                        if (written >= kChunkOut) return false;
                        out[written++] = src[pos++];
                        ++count;
                        continue;
                    }
                    if (end - pos < 2 || written == 0) return false;
                    const uint16_t token = Le16(src + pos);
                    // The displacement takes more bits the further into the chunk.
                    unsigned k = 0;
                    // With 20 bytes written, p is 19 and k becomes 1, so token 0x2801 splits into
                    // displacement 5 + 1 = 6 and length 1 + 3 = 4. The check above keeps written -
                    // 1 from wrapping.
                    for (uint32_t p = (written - 1) & 0xFFFF; p > 15; p >>= 1) ++k;
                    const uint32_t disp = uint32_t(token >> (12 - k)) + 1;
                    const uint32_t len = uint32_t(token & (0x0FFFu >> k)) + 3;
                    if (disp > written || len > kChunkOut - written) return false;
                    uint8_t* to = out + written;
                    const uint8_t* from = to - disp;
                    if (disp >= len) {
                        std::memcpy(to, from, len);
                    } else {
                        // Overlapping: repeats the latest bytes.
                        for (uint32_t i = 0; i < len; ++i) to[i] = from[i];
                    }
                    written += len;
                    count += len;
                    pos += 2;
                }
            }
            std::memset(out + written, 0, kChunkOut - written);
        }
        d += kChunkOut;
        s = end;
        if (s == srcLen || d == capacity) return true;
        // A single leftover byte is no end mark; the next pass rejects it.
        if (srcLen - s >= 2 && Le16(src + s) == 0) return true;
    }
}
