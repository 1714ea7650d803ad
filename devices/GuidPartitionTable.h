#pragma once
// The GUID partition table: its entries read from the first sectors of the
// disk, and each partition classified from its type and first sectors.

#include "platform/ByteView.h"

#include <array>
#include <cstdint>
#include <vector>

struct GptEntry {
    std::array<uint8_t, 16> Type{};
    uint64_t FirstLba = 0;
    uint64_t LastLba = 0;             // inclusive
    std::array<char16_t, 32> Name{};  // first 32 units of the name field
};

enum class GptWalk {
    None,       // the first entry is of no type that starts a walk: read the MBR instead
    AfterEfi,   // the first entry is the EFI system partition; the walk starts at entry 1
    FromFirst,  // the first entry is a basic data or HFS+ partition
};

struct GptScan {
    GptWalk Walk = GptWalk::None;
    std::vector<GptEntry> Entries;  // the entries that give a partition record, in table order
};

// Published type GUIDs in their stored byte order.
extern const std::array<uint8_t, 16> kGptTypeEfiSystem;
extern const std::array<uint8_t, 16> kGptTypeBasicData;
extern const std::array<uint8_t, 16> kGptTypeHfsPlus;
extern const std::array<uint8_t, 16> kGptTypeCoreStorage;

// True when the eight bytes at the start of sector 1 are "EFI PART".
bool HasGptHeader(ByteView firstSectors, uint32_t sectorSize);
// Reads the entries out of the first sectors of the disk (sector 0 at byte
// 0). The array's place, entry count and entry size come from the header
// when they are sane and fit in what was read (else sector 2, as many
// 128-byte entries as fit). Entries named "Booter..." and entries whose
// last LBA is below their first are left out.
GptScan ParseGptEntries(ByteView firstSectors, uint32_t sectorSize);

// Appends one partition record per entry of the scan to the partition list,
// classified by type and, where it matters, by the partition's first sectors.
void AppendGptPartitions(const char16_t* devicePath, const GptScan& scan);
