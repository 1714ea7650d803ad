#pragma once
// The GUID partition table: its entries read from the first sectors of the
// disk, and each partition classified from its type and first sectors.

#include "platform/ByteView.h"

#include <array>
#include <cstdint>
#include <vector>

class Source;
class PartitionList;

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

// Which copy of the table the entries come from.
enum class GptCopy { None, Primary, Backup };

struct GptScan {
    GptWalk Walk = GptWalk::None;
    GptCopy From = GptCopy::None;
    std::vector<GptEntry> Entries;  // the entries that give a partition record, in table order
};

// A header whose own checksum, place and fields hold.
struct GptHeader {
    bool Valid = false;
    uint64_t MyLba = 0;
    uint64_t EntriesLba = 0;
    uint32_t EntryCount = 0;
    uint32_t EntrySize = 0;
    uint32_t EntriesCrc = 0;
    uint64_t ArrayBytes() const { return uint64_t(EntryCount) * EntrySize; }
};

// The largest entry array read (8,192 entries of 128 bytes); a header that
// asks for more is not taken.
constexpr uint64_t kMaxGptArrayBytes = uint64_t(1) << 20;

// Published type GUIDs in their stored byte order.
extern const std::array<uint8_t, 16> kGptTypeEfiSystem;
extern const std::array<uint8_t, 16> kGptTypeBasicData;
extern const std::array<uint8_t, 16> kGptTypeHfsPlus;
extern const std::array<uint8_t, 16> kGptTypeCoreStorage;

// True when the eight bytes at the start of sector 1 are "EFI PART".
bool HasGptHeader(ByteView firstSectors, uint32_t sectorSize);

// The header held in sector, read from sector lba of the disk: valid when it
// says "EFI PART", its size is 92 bytes to a sector, its CRC32 (taken with
// its own field zeroed) matches, it names lba as its own place, and its
// array (128- to 4,096-byte power-of-two entries, at least one, at most
// kMaxGptArrayBytes) lies elsewhere than the header.
GptHeader ParseGptHeader(ByteView sector, uint64_t lba, uint32_t sectorSize);
// True when the CRC32 of the header's count times size bytes of array
// matches the header.
bool GptArrayMatches(const GptHeader& header, ByteView array);
// The walk over count entries of stride bytes. Entries named "Booter..."
// and entries whose last LBA is below their first are left out.
GptScan WalkGptEntries(ByteView array, uint64_t stride, uint64_t count);
// One copy of the table: its header sector (read from lba) and its array.
// Walk None when the header or the array fails its checks.
GptScan ParseGptTable(ByteView headerSector, uint64_t lba, ByteView array, uint32_t sectorSize);

// The table of a disk: the primary copy (its array read from the disk when
// it lies past firstSectors), else the backup whose header is the disk's
// last sector. Walk None when neither copy holds.
GptScan ReadGuidPartitionTable(Source& disk, ByteView firstSectors, uint32_t sectorSize, uint64_t diskSectors);

// Appends one partition record per entry of the scan to the partition list,
// classified by type and, where it matters, by the partition's first sectors.
// unknownTypeIsHfsPlus: an entry of another type without an HFS-family
// header is class HFS+ instead of unknown.
// Reads through the disk's handle, in its unit.
void AppendGptPartitions(Source& disk, const GptScan& scan, PartitionList& out, bool unknownTypeIsHfsPlus = false);
