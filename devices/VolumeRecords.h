#pragma once
// Making the volume records of one disk: the fields every volume takes from
// its disk, the clamp to the disk's end, and the chain that the
// partition-map reader links behind the drive list.

#include "devices/DriveRecord.h"

#include <cstdint>

class DriveList;

// What callers of the partition walk want differently.
struct PartitionWalkOptions {
    // A GPT entry of a type without a reader of its own (reserved, Linux...)
    // whose first sectors hold no HFS-family header: class HFS+, as the
    // image volume lists of the scan side have always shown such entries,
    // or no tag (devices, whose platform pass names them, and the resume
    // list, which shows no text for them).
    bool UnknownGptTypeIsHfsPlus = false;
    // An image file (no block device) whose record says 512 is walked in the
    // unit its map and volumes agree on (see FindImageUnit); false keeps the
    // record's unit (one the user gave).
    bool ProbeImageUnit = true;
};

struct VolumeChain {
    DriveRecord* Head = nullptr;
    DriveRecord* Last = nullptr;
    uint32_t Ordinal = 1;   // VolumeIndex of the next volume
    uint32_t NextId = 1;    // Id of the next volume: the list's next id when the chain is to join one
};

// Sectors of the disk, from its byte size and sector size; 0 when unknown.
uint64_t DiskSectorCount(const DriveRecord& disk);

// Fits [start, start + count) into a disk of diskSectors sectors (0: size
// unknown, nothing is cut). Returns false when the range starts at or past
// the disk's end; otherwise count is cut to what the disk holds.
bool ClampToDisk(uint64_t diskSectors, uint64_t start, uint64_t& count);

// A zero-filled volume record of disk with the common fields set (owner id,
// id, ordinal, model serial, device path, sector size, removable and iPod
// flags, start, count and size text), linked at the end of the chain.
// Null when the range lies outside the disk; then no id is used.
DriveRecord* NewVolumeRecord(const DriveRecord& disk, VolumeChain& chain, uint64_t start, uint64_t count);

// The stages after the Apple map for one disk, read through its handle (which
// must be set) in the disk record's sector size: the GUID partition table (primary, else backup), the MBR,
// else one volume covering a disk without partition table. A sector 0 that
// is a valid FAT, exFAT or NTFS boot sector and whose four entries are no
// sane table is such a volume, as is an HFS-family volume whose signature
// lies at byte 1,024. The volumes found are made records on chain.
void ReadPartitionList(const DriveRecord& disk, VolumeChain& chain, const PartitionWalkOptions& options = {});

// The whole walk of one disk (device or image file) into chain, which is not
// linked: the Apple map, else the stages of ReadPartitionList. The disk is
// read through its handle (opened from its path when it has none) in the
// record's unit, or in the unit FindImageUnit gives an image file; every
// volume takes that handle and unit. Returns the unit walked in.
uint32_t WalkPartitionMaps(const DriveRecord& disk, VolumeChain& chain, const PartitionWalkOptions& options = {});

// The unit in which an image file's map and volumes make sense: 512 when a
// GUID header lies at LBA 1 in 512-byte units or an MBR's first volume has
// its boot sector where 512-byte units put it; 4,096 when the GUID header
// lies at LBA 1 in 4,096-byte units, or the MBR's entries lead to a boot
// sector only in 4,096-byte units; for a volume without map, the bytes per
// sector of its own boot sector; else 512.
uint32_t FindImageUnit(Source& image);

// Links the chain behind the last record of list (walked from the head;
// the tail cursor is not moved) and moves the list's id counter past it.
void LinkVolumeChain(DriveList& list, const VolumeChain& chain);

// Name takes a copy of the first NameLength bytes of the working area.
void CopyWorkingName(DriveRecord& r);
// Sets the working area from Latin-1 text and NameLength to its byte length.
void SetWorkingNameLatin1(DriveRecord& r, const char* text, size_t len);
