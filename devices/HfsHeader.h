#pragma once
// The first bytes of an HFS-family volume, as the partition-map readers
// recognise it: both the Apple map and a disk without a map look there.

#include "platform/ByteView.h"

#include <cstdint>
#include <string>

// What the first bytes of an HFS-type partition say (512 bytes read at its
// byte 1,024).
enum class HfsHeaderKind { Unknown, Hfs, HfsWrapper, HfsPlus, Hfsx };
struct HfsHeader {
    HfsHeaderKind Kind = HfsHeaderKind::Unknown;
    uint16_t FirstAllocBlock = 0;  // drAlBlSt, in 512-byte units
    uint32_t AllocBlockSize = 0;   // drAlBlkSiz
    uint16_t EmbedStartBlock = 0;  // drEmbedExtent.startBlock
    std::string VolumeName;        // drVN, at most 27 bytes
};
HfsHeader ParseHfsHeader(ByteView header);
