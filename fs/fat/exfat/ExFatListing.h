#pragma once
// A whole exFAT scan without a window, for kvscan and the tests. Start:
// first cluster (a raw-scanned file: absolute sector). Times[0] and Times[1]:
// modified and created, the DOS date in the high word and the time in the
// low one.

#include "fs/common/StoreListing.h"

#include <QString>
#include <cstdint>

struct HeaderRecord;

using ExFatListedItem = ListedItem;

// UnreadableCount: clusters of folders and sectors of the tables that did not read.
struct ExFatListing : VolumeListing {
    uint8_t FatState = 2;
    uint32_t SectorsPerCluster = 0;
};

ExFatListing ListExFatVolume(const QString& path, uint64_t start, uint64_t count, HeaderRecord* headers,
                             uint32_t sectorSize = 512);
