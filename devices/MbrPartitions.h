#pragma once
// The master boot record and the chain of extended boot records: every
// entry of a known type becomes an MbrPartitionRecord on the partition list.

#include "devices/PartitionRecord.h"
#include "platform/ByteView.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>

class Source;

struct MbrEntry {
    uint8_t Type = 0;
    uint32_t Start = 0;  // relative to the table's base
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

// The same for an entry of any other type (0x83 from parted or fdisk, then
// formatted by mkfs): true, with class, partition type and NTFS geometry
// filled in, only when its first sector is a FAT, exFAT or NTFS boot sector.
bool ClassifyForeignEntry(ByteView boot, bool readOk, MbrPartitionRecord& r);
// The label a FAT boot sector records; empty for none or "NO NAME".
std::string BootSectorLabel(ByteView boot);

// The longest EBR chain followed; a longer one ends there.
constexpr uint32_t kMaxEbrChain = 1024;

// One walk of the MBR and its EBR chain on one disk. The state a walk needs
// (the base the table's starts count from, the outermost extended
// partition, the next "Drive n", the depth and the tables read) lives here,
// so walks of several disks may run at once on several threads.
class MbrWalk {
public:
    MbrWalk(Source& disk, PartitionList& out) : disk_(disk), out_(out) {}
    MbrWalk(const MbrWalk&) = delete;
    MbrWalk& operator=(const MbrWalk&) = delete;

    // Reads the table at sector (0 for the MBR) of the disk, in units of its
    // logical sector size, and the EBR chain below it. True when an entry of
    // this table was recognised (a record was appended or an extended
    // partition met); false otherwise, also when the sector cannot be read.
    // A link to an EBR already read in this walk, or past kMaxEbrChain, ends
    // the chain there.
    bool Read(uint64_t sector = 0);

    uint32_t Depth() const { return depth_; }
    size_t TablesRead() const { return tablesRead_.size(); }

private:
    // An entry of a type that names no file system of ours, listed when
    // its first sector is a boot sector of one. True when it was listed.
    bool AppendForeignEntry(const MbrEntry& e, uint32_t unit);

    Source& disk_;
    PartitionList& out_;
    uint64_t extendedBase_ = 0;       // base of the table being read
    uint64_t firstExtendedBase_ = 0;  // start of the outermost extended partition, 0 until met
    int32_t driveNumber_ = 1;         // n of the next "Drive n"
    uint32_t depth_ = 0;              // EBRs deep
    std::set<uint64_t> tablesRead_;
};

// A fresh walk of the disk's MBR into out.
bool ReadMbrPartitions(Source& disk, PartitionList& out);
