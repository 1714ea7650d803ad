#pragma once
// The walk of one disk's partition maps into volume records, and the link
// of its chain behind the drive list.

#include "devices/DriveRecord.h"
#include "devices/VolumeChain.h"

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

// The stages after the Apple map for one disk, read through its handle (which
// must be set) in the disk record's sector size: the GUID partition table (primary, else backup), the MBR,
// else one volume covering a disk without partition table. A sector 0 that
// is a valid FAT, exFAT or NTFS boot sector and whose four entries are no
// sane table is such a volume, as is an HFS-family volume whose signature
// lies at byte 1,024. The volumes found are made records on chain.
void ReadPartitionList(const DriveRecord& disk, VolumeChain& chain, const PartitionWalkOptions& options = {});

// The whole walk of one disk (device or image file) into chain, which is not
// linked: the Apple map, else the stages of ReadPartitionList. The disk is
// read through its handle (none: nothing to walk) in the record's unit, or
// in the unit FindImageUnit gives an image file; every volume takes that
// handle and unit. Returns the unit walked in.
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
