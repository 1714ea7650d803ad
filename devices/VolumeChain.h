#pragma once
// Making the volume records of one disk: the fields every volume takes from
// its disk, the clamp to the disk's end, and the chain each partition-map
// reader appends to.

#include "devices/DriveRecord.h"

#include <cstddef>
#include <cstdint>

struct VolumeChain {
    DriveRecord* Head = nullptr;
    DriveRecord* Last = nullptr;
    uint32_t Ordinal = 1;  // VolumeIndex of the next volume
    uint32_t NextId = 1;   // Id of the next volume: the list's next id when the chain is to join one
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

// Name takes a copy of the first NameLength bytes of the working area.
void CopyWorkingName(DriveRecord& r);
// Sets the working area from Latin-1 text and NameLength to its byte length.
void SetWorkingNameLatin1(DriveRecord& r, const char* text, size_t len);
