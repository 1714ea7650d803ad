#pragma once
// A volume that fills a disk, whose boot sector cannot be read, is still
// found by the backup copy that its file system keeps: FAT32 six sectors on,
// exFAT's backup boot region twelve sectors on, NTFS in the last sector.

class Source;

#include <cstdint>
#include <vector>

// Whether the first sector of src was found unreadable.
bool FirstSectorUnreadable(const Source& src, uint32_t sectorSize);

// When the first sector of src could not be read, puts the
// first backup boot sector found in its place in first (the sectors read
// from the start of the source). True when it did.
bool UseBackupBootSector(Source& src, std::vector<uint8_t>& first, uint32_t sectorSize, uint64_t diskSectors);

// Reads the boot sector of the volume at sectors [first, last] of src into
// boot; when that sector is unreadable, its first backup copy
// that reads. False when neither could be read.
bool ReadVolumeBootSector(Source& src, uint64_t first, uint64_t last, uint32_t sectorSize, std::vector<uint8_t>& boot);

// A disk without partition table whose sector 0 holds no boot sector any
// more (overwritten, scrambled): the FAT32, exFAT or NTFS backup copy, when
// the volume it describes starts at sector 0 and fits the disk, replaces
// sector 0 in first. True when it did.
bool UseBackupForDamagedBootSector(Source& src, std::vector<uint8_t>& first, uint32_t sectorSize, uint64_t diskSectors);
