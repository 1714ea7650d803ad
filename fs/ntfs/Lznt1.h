#pragma once
// LZNT1, the compression of NTFS compression units: a run of chunks, each
// with a 16-bit header and 4,096 bytes of output space of its own.

#include <cstdint>

// Expands src (srcLen bytes) into dst. On entry count holds dst's capacity;
// on return the bytes produced (the zeros that pad a short chunk's output
// space to 4,096 are written but not counted). True when the data ended
// cleanly (end of input, a zero header, or a full destination); false when
// it was found malformed, with what came before kept and counted. Reads
// nothing outside src and writes nothing outside the capacity.
bool DecompressLznt1(uint8_t* dst, uint32_t& count, const uint8_t* src, uint32_t srcLen);
