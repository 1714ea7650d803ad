#include "devices/ByteOrder.h"

#include <bit>
#include <cstring>

uint8_t g_hostIsBigEndian = 0;

namespace {

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

uint64_t LoadBE(const uint8_t* b, int width)
{
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | b[i];
    return v;
}

void StoreHost(uint8_t* b, uint64_t v, int width)
{
    if (width == 2) {
        uint16_t x = static_cast<uint16_t>(v);
        std::memcpy(b, &x, 2);
    } else if (width == 4) {
        uint32_t x = static_cast<uint32_t>(v);
        std::memcpy(b, &x, 4);
    } else {
        std::memcpy(b, &v, 8);
    }
}

// Converts fields of the given widths starting at off, one after another.
void SwapRun(uint8_t* b, size_t off, int width, int count)
{
    for (int i = 0; i < count; ++i, off += static_cast<size_t>(width))
        StoreHost(b + off, LoadBE(b + off, width), width);
}

}  // namespace

uint16_t ReadBE16(const void* p) { return p ? static_cast<uint16_t>(LoadBE(Bytes(p), 2)) : 0; }
uint32_t ReadBE32(const void* p) { return p ? static_cast<uint32_t>(LoadBE(Bytes(p), 4)) : 0; }
uint64_t ReadBE64(const void* p) { return LoadBE(Bytes(p), 8); }

uint64_t ReadU64InOrder(const void* p, int byteOrder)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    bool dataBig = byteOrder == 1;
    if (dataBig != (g_hostIsBigEndian != 0)) v = __builtin_bswap64(v);
    return v;
}

int32_t ReadI16InOrder(const void* p, int byteOrder)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    bool dataBig = byteOrder == 1;
    if (dataBig != (g_hostIsBigEndian != 0)) v = __builtin_bswap16(v);
    return static_cast<int16_t>(v);
}

uint32_t ReadMbrEntryStart(const void* entry)
{
    const uint8_t* b = Bytes(entry) + 8;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

void SwapUtf16Bytes(void* buf, size_t n)
{
    uint8_t* b = static_cast<uint8_t*>(buf);
    for (size_t i = 0; i + 1 < n; i += 2) {
        uint8_t t = b[i];
        b[i] = b[i + 1];
        b[i + 1] = t;
    }
}

void SwapHfsMasterDirectoryBlock(void* mdb)
{
    // Published HFS MDB: drSigWord (0) stays; 2..18 dates and attributes;
    // drVN (36, 28 bytes) and drFndrInfo (92, 32 bytes) stay.
    uint8_t* b = static_cast<uint8_t*>(mdb);
    SwapRun(b, 2, 4, 2);    // drCrDate, drLsMod
    SwapRun(b, 10, 2, 3);   // drAtrb, drNmFls, drVBMSt
    SwapRun(b, 16, 2, 1);   // drAllocPtr
    SwapRun(b, 18, 2, 1);   // drNmAlBlks
    SwapRun(b, 20, 4, 2);   // drAlBlkSiz, drClpSiz
    SwapRun(b, 28, 2, 1);   // drAlBlSt
    SwapRun(b, 30, 4, 1);   // drNxtCNID
    SwapRun(b, 34, 2, 1);   // drFreeBks
    SwapRun(b, 64, 4, 1);   // drVolBkUp
    SwapRun(b, 68, 2, 1);   // drVSeqNum
    SwapRun(b, 70, 4, 3);   // drWrCnt, drXTClpSiz, drCTClpSiz
    SwapRun(b, 82, 2, 1);   // drNmRtDirs
    SwapRun(b, 84, 4, 2);   // drFilCnt, drDirCnt
    SwapRun(b, 124, 2, 1);  // drEmbedSigWord
    SwapRun(b, 126, 2, 2);  // drEmbedExtent
    SwapRun(b, 130, 4, 1);  // drXTFlSize
    SwapRun(b, 134, 2, 6);  // drXTExtRec
    SwapRun(b, 146, 4, 1);  // drCTFlSize
    SwapRun(b, 150, 2, 6);  // drCTExtRec
}

void SwapHfsPlusVolumeHeader(void* vh)
{
    // Published HFS Plus header: signature (0) and version (2) stay; 4..80
    // are u32 fields; 80 finderInfo (32 bytes) stays; 112.. five fork-data
    // records of 80 bytes each.
    uint8_t* b = static_cast<uint8_t*>(vh);
    SwapRun(b, 4, 4, 16);  // attributes .. nextCatalogID: 4..68
    SwapRun(b, 68, 4, 1);  // writeCount
    SwapRun(b, 72, 8, 1);  // encodingsBitmap
    for (int fork = 0; fork < 5; ++fork) {
        size_t off = 112 + static_cast<size_t>(fork) * 80;
        SwapRun(b, off, 8, 1);        // logicalSize
        SwapRun(b, off + 8, 4, 2);    // clumpSize, totalBlocks
        SwapRun(b, off + 16, 4, 16);  // eight extents of start block and count
    }
}

void DetectHostByteOrder() { g_hostIsBigEndian = std::endian::native == std::endian::big ? 1 : 0; }
