#pragma once
// A whole FAT scan without a window: the reader files into a store of its
// own, and the found entries come back as plain rows. For kvscan, the tests
// and the fuzz target.

#include "fs/common/StoreListing.h"

#include <QString>

struct HeaderRecord;
#include <cstdint>
#include <vector>

// Start: first cluster; a carved file's cluster (raw scan: absolute sector).
// Times: write date, creation date, write time, creation time.
using FatListedItem = ListedItem;

struct FatListing {
    std::vector<FatListedItem> Items;  // by id
    bool BootDamaged = false;
    uint64_t UnreadableCount = 0;
    uint8_t FatType = 0;
    uint8_t FatState = 2;
    // The scan's totals.
    uint64_t FoundBytes = 0;
    uint32_t FoundFiles = 0;
    uint32_t FoundFolders = 0;
};

// Scans count sectors (of sectorSize bytes) from start of path with the
// header records from headers on.
FatListing ListFatVolume(const QString& path, uint64_t start, uint64_t count, HeaderRecord* headers,
                         uint32_t sectorSize = 512);
