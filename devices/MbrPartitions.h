#pragma once
// The master boot record and the chain of extended boot records: every
// entry of a known type becomes an MbrPartitionRecord on the partition list.

#include "devices/PartitionRecord.h"
#include "platform/ByteView.h"

#include <array>
#include <cstdint>

class Source;

struct MbrEntry {
    uint8_t Type = 0;
    uint32_t Start = 0;   // relative to the table's base
    uint32_t Count = 0;
};

enum class MbrEntryKind { Extended, Fat, NtfsGroup, HfsPlus, Other };

// The four entries at 446, 462, 478 and 494, whatever the sector size.
std::array<MbrEntry, 4> ParseMbrTable(ByteView sector);
// 0x55 0xAA at bytes 510 and 511.
bool HasBootSignature(ByteView sector0);
MbrEntryKind ClassifyMbrType(uint8_t type);
// True when the four entries read as a partition table: every status byte
// 0x00 or 0x80, at least one entry of a non-zero type, and every such entry
// starting at sector 1 or later, non-empty, inside a disk of diskSectors
// sectors (0: size unknown, not tested) and overlapping no other. The boot
// code of a volume boot sector fails this.
bool IsSaneMbrTable(ByteView sector0, uint64_t diskSectors);
// An entry of type 0xEE: the protective MBR of a GUID partition table.
bool HasProtectiveEntry(ByteView sector0);
// Fills class, partition type, sectors per cluster and MFT start of an entry
// of the NTFS type group from the partition's first sector. A sector that
// could not be read (readOk false) recognises nothing.
void ClassifyNtfsGroup(ByteView boot, bool readOk, uint8_t entryType, MbrPartitionRecord& r);
// The same for an entry of a FAT type: an exFAT or NTFS boot sector is
// classed as such whatever the type byte says; else FAT with the entry's type.
void ClassifyFatEntry(ByteView boot, bool readOk, uint8_t entryType, MbrPartitionRecord& r);

// State of the walk of one disk; the caller resets it (ResetMbrWalk) before
// reading sector 0. Starts are 64-bit so that no sum wraps.
extern uint64_t g_extendedPartitionBase;       // base of the table being read
extern uint64_t g_firstExtendedPartitionBase;  // start of the outermost extended partition, 0 until met
extern int32_t g_mbrDriveNumber;               // n of the next "Drive n"
extern uint32_t g_mbrRecursionDepth;           // EBRs deep

// The longest EBR chain followed; a longer one ends there.
constexpr uint32_t kMaxEbrChain = 1024;

void ResetMbrWalk();

// Reads the table at sector (0 for the MBR) of the disk, in units of its
// logical sector size, and the EBR chain
// below it. True when an entry of this table was recognised (a record was
// appended or an extended partition met); false otherwise, also when the
// sector cannot be read. A link to an EBR already read on this disk, or
// past kMaxEbrChain, ends the chain there.
bool ReadMbrPartitions(Source& disk, uint64_t sector);
