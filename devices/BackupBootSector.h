#pragma once
// A volume that fills a disk, whose boot sector cannot be read, is still
// found by the backup copy that its file system keeps: FAT32 six sectors on,
// exFAT's backup boot region twelve sectors on, NTFS in the last sector.

#include <QString>
#include <cstdint>
#include <vector>

// Whether the first sector of the source at path was found unreadable.
bool FirstSectorUnreadable(const QString& path, uint32_t sectorSize);

// When the first sector of the source at path could not be read, puts the
// first backup boot sector found in its place in first (the sectors read
// from the start of the source). Returns the sector it came from; 0 none.
uint64_t UseBackupBootSector(const QString& path, std::vector<uint8_t>& first, uint32_t sectorSize,
                             uint64_t diskSectors);
