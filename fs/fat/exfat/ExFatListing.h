#pragma once
// A whole exFAT scan without a window: the reader files into a store of its
// own, and the found entries come back as plain rows. For kvscan and the tests.

#include "fs/common/StoreListing.h"

#include <QString>

struct HeaderRecord;
#include <cstdint>
#include <vector>

// Start: first cluster (a raw-scanned file: absolute sector). Times[0] and
// Times[1]: modified and created, the DOS date in the high word and the time
// in the low one.
using ExFatListedItem = ListedItem;

struct ExFatListing {
    std::vector<ExFatListedItem> Items;  // by id
    bool BootDamaged = false;
    uint64_t UnreadableCount = 0;
    uint8_t FatState = 2;
    uint32_t SectorsPerCluster = 0;
    // The scan's totals.
    uint64_t FoundBytes = 0;
    uint32_t FoundFiles = 0;
    uint32_t FoundFolders = 0;
};

// Scans count sectors (of sectorSize bytes) from start of path with the
// header records from headers on.
ExFatListing ListExFatVolume(const QString& path, uint64_t start, uint64_t count, HeaderRecord* headers,
                             uint32_t sectorSize = 512);
