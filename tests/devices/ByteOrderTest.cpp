/*
 * Checks that big-endian integers are read as their values and that HFS and HFS+ volume headers
 * are swapped in place to host order. Each header test sets a few big-endian fields in a zeroed
 * buffer, swaps it once and copies the fields out with memcpy, so the expected numbers need a
 * little-endian host. Signatures and other bytes that are not numbers must come through unchanged.
 */
#include "devices/ByteOrder.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

TEST(ByteOrder, Readers)
{
    DetectHostByteOrder();
    EXPECT_EQ(g_hostIsBigEndian, 0);
    const uint8_t be512[] = {0, 0, 2, 0};
    EXPECT_EQ(ReadBE32(be512), 512u);
    EXPECT_EQ(ReadBE32(nullptr), 0u);
    EXPECT_EQ(ReadBE16(nullptr), 0u);
    const uint8_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ReadBE64(eight), 0x0102030405060708ULL);
    // The second argument is the order of the stored bytes: 0 reads them as little-endian, 1 as
    // big-endian.
    EXPECT_EQ(ReadU64InOrder(eight, 0), 0x0807060504030201ULL);
    EXPECT_EQ(ReadU64InOrder(eight, 1), 0x0102030405060708ULL);
    const uint8_t minus2[] = {0xFF, 0xFE};
    EXPECT_EQ(ReadI16InOrder(minus2, 1), -2);
    uint8_t entry[16] = {};
    // The start sector is the little-endian 32-bit field at byte 8 of the entry.
    entry[8] = 0x3F;
    EXPECT_EQ(ReadMbrEntryStart(entry), 63u);
    uint8_t units[] = {0x00, 0x41, 0x00, 0x42};
    // The length is in bytes, so 4 covers two UTF-16 units.
    SwapUtf16Bytes(units, 4);
    const uint8_t swapped[] = {0x41, 0x00, 0x42, 0x00};
    EXPECT_EQ(std::memcmp(units, swapped, 4), 0);
}

TEST(ByteOrder, HfsPlusHeaderSwapKeepsSignature)
{
    std::vector<uint8_t> vh(512, 0);
    vh[0] = 'H';
    vh[1] = '+';
    vh[2] = 0;
    vh[3] = 4;
    vh[40] = 0;
    vh[41] = 0;
    vh[42] = 0x10;
    vh[43] = 0;            // blockSize 4096
    // The size is 64 bits wide, so its lowest byte is at 119; the first extent follows at 128.
    vh[112 + 7] = 0x20;    // allocation file logicalSize 32
    vh[112 + 16 + 3] = 9;  // first extent start block
    vh[80] = 0xAA;         // finderInfo stays
    SwapHfsPlusVolumeHeader(vh.data());
    EXPECT_EQ(vh[0], 'H');
    EXPECT_EQ(vh[1], '+');
    uint32_t blockSize;
    std::memcpy(&blockSize, &vh[40], 4);
    EXPECT_EQ(blockSize, 4096u);
    uint64_t logical;
    std::memcpy(&logical, &vh[112], 8);
    EXPECT_EQ(logical, 32u);
    uint32_t startBlock;
    std::memcpy(&startBlock, &vh[128], 4);
    EXPECT_EQ(startBlock, 9u);
    EXPECT_EQ(vh[80], 0xAA);
}

TEST(ByteOrder, HfsMasterDirectoryBlockSwap)
{
    std::vector<uint8_t> mdb(162, 0);
    mdb[0] = 'B';
    mdb[1] = 'D';
    mdb[20] = 0;
    mdb[21] = 0;
    mdb[22] = 2;
    mdb[23] = 0;  // drAlBlkSiz 512
    mdb[28] = 0;
    mdb[29] = 5;  // drAlBlSt 5
    mdb[36] = 5;
    mdb[37] = 'M';  // drVN stays
    mdb[150] = 0;
    mdb[151] = 7;  // first catalog extent start
    SwapHfsMasterDirectoryBlock(mdb.data());
    EXPECT_EQ(mdb[0], 'B');
    uint32_t blk;
    std::memcpy(&blk, &mdb[20], 4);
    EXPECT_EQ(blk, 512u);
    uint16_t alst;
    std::memcpy(&alst, &mdb[28], 2);
    EXPECT_EQ(alst, 5u);
    EXPECT_EQ(mdb[37], 'M');
    uint16_t cat;
    std::memcpy(&cat, &mdb[150], 2);
    EXPECT_EQ(cat, 7u);
}
