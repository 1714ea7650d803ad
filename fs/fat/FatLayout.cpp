#include "fs/fat/FatLayout.h"

namespace {
bool ValidClusterSize(uint32_t spc) { return spc >= 1 && spc <= 128 && (spc & (spc - 1)) == 0; }

// The table-size limits that tell FAT12, FAT16 and FAT32 apart, in bytes of
// table: sectors of 512 bytes as the limits were drawn up, so that a volume
// of 4,096-byte sectors (whose FAT32 table is only 64 sectors long) is told
// by the same sizes.
constexpr uint64_t kFat12MaxTableBytes = 12 * 512;
constexpr uint64_t kFat16MaxTableBytes = 265 * 512;

uint64_t TableBytes(uint64_t sectors, uint32_t sectorSize) { return sectors * (sectorSize ? sectorSize : 512); }
}  // namespace

bool ParseFatBootSector(ByteView s, uint32_t sectorSize, FatBootInfo& b)
{
    // Offsets: 13 sectors per cluster, 14 reserved sectors, 16 number of
    // tables, 17 root entries, 22 FAT12/16 table size, 36 FAT32 table size,
    // 44 FAT32 root cluster.
    b.FatType = kFat16;
    b.SectorsPerCluster = s.u8(13);
    if (!ValidClusterSize(b.SectorsPerCluster)) return false;
    b.NumberOfFats = s.u8(16);
    b.FatSectors = s.le16(22);
    // The reserved count is a signed field: 32768 and more counts as below 32.
    const int16_t reserved = static_cast<int16_t>(s.le16(14));
    b.ReservedSectors = s.le16(14);
    const uint32_t rootEntries = s.le16(17);
    const uint32_t ss = sectorSize ? sectorSize : 512;
    b.BytesPerSector = ss;
    b.RootDirSectors = static_cast<uint16_t>((rootEntries * 32 + ss - 1) / ss);
    b.RootCluster = 0;
    if (reserved >= 32) {
        b.FatType = kFat32;
        b.RootDirSectors = 0;
        b.FatSectors = s.le32(36);
        b.RootCluster = s.le32(44);
        return TableBytes(b.FatSectors, ss) > kFat16MaxTableBytes + 512 && b.RootCluster > 1;
    }
    if (TableBytes(b.FatSectors, ss) <= kFat12MaxTableBytes) {
        b.FatType = kFat12;
        return true;
    }
    return TableBytes(b.FatSectors, ss) <= kFat16MaxTableBytes;
}

uint64_t FatDataStart(const FatBootInfo& b)
{
    return uint64_t(b.ReservedSectors) + uint64_t(b.NumberOfFats) * b.FatSectors + b.RootDirSectors;
}

bool FatBootAccepted(const FatBootInfo& b, uint64_t sectorCount)
{
    if (!ValidClusterSize(b.SectorsPerCluster)) return false;
    if (b.NumberOfFats == 0) return false;
    const uint64_t tableBytes = TableBytes(b.FatSectors, b.BytesPerSector);
    if (b.FatType == kFat32 && (tableBytes <= kFat16MaxTableBytes + 512 || b.RootCluster < 2)) return false;
    if (b.FatType == kFat16 && tableBytes > kFat16MaxTableBytes) return false;
    if (b.FatType != kFat32 && static_cast<int16_t>(b.ReservedSectors) < 1) return false;
    if (b.FatSectors == 0 || b.FatSectors >= sectorCount / 10) return false;
    // The tables and the root must leave a data area inside the volume.
    return FatDataStart(b) < sectorCount;
}

bool FatTablesFit(const FatBootInfo& b, uint64_t volumeSectors)
{
    const uint64_t dataStart = FatDataStart(b);
    if (b.SectorsPerCluster == 0 || dataStart >= volumeSectors) return false;
    const uint64_t clusters = (volumeSectors - dataStart) / b.SectorsPerCluster;
    if (clusters == 0) return false;
    // A table holds an entry for every cluster of the data area, and a
    // formatter makes it hardly larger than that: a table too short for the
    // data area, or many times what it needs (a damaged count of tables or
    // table size that moves the data area), places no cluster where it lies.
    const uint64_t unit = b.BytesPerSector ? b.BytesPerSector : 512;
    const uint64_t need = (FatEntryOffset(b.FatType, clusters + 2) + unit - 1) / unit;
    return b.FatSectors >= need && b.FatSectors <= 2 * need + 8;
}

uint64_t FatEntryOffset(uint8_t fatType, uint64_t n)
{
    switch (fatType) {
    case kFat12: return n + n / 2;
    case kFat16: return n * 2;
    default: return n * 4;
    }
}

uint32_t FatEntry(ByteView t, uint8_t fatType, uint64_t n)
{
    const uint64_t off = FatEntryOffset(fatType, n);
    switch (fatType) {
    case kFat12: {
        // Two entries share three bytes; the last one may sit at the last byte.
        const uint32_t w = t.has(off, 2) ? t.le16(off) : t.u8(off);
        return (n & 1) ? (w >> 4) & 0xFFF : w & 0xFFF;
    }
    case kFat16: return t.le16(off);
    default: return t.le32(off);
    }
}

uint32_t FatEndOfChain(uint8_t fatType) { return fatType == kFat12 ? 0xFF8 : fatType == kFat16 ? 0xFFF8 : 0x0FFFFFFF; }

uint32_t FatBadCluster(uint8_t fatType) { return fatType == kFat12 ? 0xFF7 : fatType == kFat16 ? 0xFFF7 : 0x0FFFFFF7; }

uint32_t FatEntriesPerSector(uint8_t fatType, uint32_t ss)
{
    return fatType == kFat32 ? ss / 4 : fatType == kFat16 ? ss / 2 : ss * 2 / 3;
}

bool FatMediaTest(ByteView s)
{
    const uint8_t m = s.u8(0);
    return (m == 0xF0 || m >= 0xF8) && s.u8(1) == 0xFF && s.u8(2) == 0xFF;
}
