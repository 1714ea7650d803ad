#pragma once
// A whole FAT scan without a window, for kvscan, the tests and the fuzz
// target. Start: first cluster; a carved file's cluster (raw scan: absolute
// sector). Times: write date, creation date, write time, creation time.

#include "fs/common/StoreListing.h"

#include <QString>
#include <cstdint>

struct HeaderRecord;

using FatListedItem = ListedItem;

struct FatListing : VolumeListing {
    uint8_t FatType = 0;
    uint8_t FatState = 2;
};

// Scans count sectors (of sectorSize bytes) from start of path with the
// header records from headers on.
FatListing ListFatVolume(const QString& path, uint64_t start, uint64_t count, HeaderRecord* headers,
                         uint32_t sectorSize = 512);
