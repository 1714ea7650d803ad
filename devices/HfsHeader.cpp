/*
 * Classifies an HFS-family volume by the two signature bytes of its header; only a "BD" header
 * fills the geometry and name fields.
 */
#include "devices/HfsHeader.h"

#include <algorithm>

HfsHeader ParseHfsHeader(ByteView b)
{
    HfsHeader h;
    if (b.equals(0, "BD")) {
        h.FirstAllocBlock = b.be16(28);
        h.AllocBlockSize = b.be32(20);
        h.EmbedStartBlock = b.be16(126);
        uint16_t embed = b.be16(124);
        // 0x482B is "H+" read big-endian; the swapped byte order is accepted too.
        h.Kind = embed == 0x482B || embed == 0x2B48 ? HfsHeaderKind::HfsWrapper : HfsHeaderKind::Hfs;
        size_t len = std::min<size_t>(b.u8(36), 27);
        for (size_t i = 0; i < len; ++i) h.VolumeName.push_back(static_cast<char>(b.u8(37 + i)));
    } else if (b.equals(0, "H+")) {
        h.Kind = HfsHeaderKind::HfsPlus;
    } else if (b.equals(0, "HX")) {
        h.Kind = HfsHeaderKind::Hfsx;
    }
    return h;
}
