#pragma once
// FAT boot sector and allocation-table entries, decided from bytes alone.

#include "platform/ByteView.h"

#include <cstdint>

enum FatKind : uint8_t { kFat12 = 0, kFat16 = 1, kFat32 = 2 };

// The geometry a boot sector gives; the FAT reader's state begins with it.
struct FatBootInfo {
    uint8_t FatType = 0;
    uint8_t SectorsPerCluster = 0;
    uint32_t ReservedSectors = 0;
    uint16_t RootDirSectors = 0;
    uint32_t FatSectors = 0;
    uint32_t RootCluster = 0;
    uint8_t NumberOfFats = 0;       // byte 16; a volume may carry one table only
    uint32_t BytesPerSector = 512;  // the unit the sector counts above are in
    bool operator==(const FatBootInfo&) const = default;
};

// Fills info from a boot sector; returns whether the values pass the type
// rules. A cluster size that is not a power of two up to 128 ends the parse
// with the other fields untouched.
bool ParseFatBootSector(ByteView sector, uint32_t sectorSize, FatBootInfo& info);
// Whether the geometry can be scanned on a volume of sectorCount sectors:
// the tables, root and data area must lie inside it.
bool FatBootAccepted(const FatBootInfo& info, uint64_t sectorCount);
// Whether the tables address the data area that the geometry leaves in a
// volume of volumeSectors (the count the boot sector gives): each cluster has
// its entry, and the table is not many times larger than its clusters need.
bool FatTablesFit(const FatBootInfo& info, uint64_t volumeSectors);
// First sector of the data area (cluster 2), volume-relative.
uint64_t FatDataStart(const FatBootInfo& info);

// Entry n of a loaded table; entries past the table read as 0. A FAT12 entry
// at the table's last byte is read from that byte alone.
uint32_t FatEntry(ByteView table, uint8_t fatType, uint64_t n);
// Byte offset of entry n in the table.
uint64_t FatEntryOffset(uint8_t fatType, uint64_t n);
uint32_t FatEndOfChain(uint8_t fatType);
uint32_t FatBadCluster(uint8_t fatType);
// Entries in one table sector.
uint32_t FatEntriesPerSector(uint8_t fatType, uint32_t sectorSize);
// A table copy's first bytes: a media byte (F0, F8..FF) then FF FF.
bool FatMediaTest(ByteView firstSector);
