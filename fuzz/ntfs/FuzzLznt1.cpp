// LZNT1 on any bytes, into a destination just the size the input asks for
// (its first two bytes), so that every bound of the output is met.
#include "fs/ntfs/Lznt1.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint32_t capacity = (uint32_t(data[0]) | (uint32_t(data[1]) << 8)) * 4 + data[0] % 4;
    std::vector<uint8_t> out(capacity);
    uint32_t count = capacity;
    // The source exactly as long as the input: any read past it is caught.
    std::vector<uint8_t> src(data + 2, data + size);
    DecompressLznt1(out.data(), count, src.data(), uint32_t(src.size()));
    if (count > capacity) std::abort();
    return 0;
}
