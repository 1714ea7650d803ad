#pragma once
// A whole FAT scan without a window: the reader files into a store of its
// own, and the found entries come back as plain rows. For kvscan, the tests
// and the fuzz target.

#include <QString>
#include <cstdint>
#include <vector>

struct FatListedItem {
    int64_t Id = 0;
    int64_t ParentId = 0;
    bool Folder = false;
    bool Deleted = false;
    bool Carved = false;  // carved from free space (or the whole volume)
    QString Name;
    QString Path;  // below the root, "/"-joined
    uint64_t Size = 0;
    uint64_t Start = 0;  // first cluster; a carved file's cluster (raw scan: absolute sector)
    uint32_t Times[4] = {0, 0, 0, 0};  // write date, creation date, write time, creation time
    QString TypeLabel;
};

struct FatListing {
    std::vector<FatListedItem> Items;  // by id
    bool BootDamaged = false;
    uint64_t UnreadableCount = 0;
    uint8_t FatType = 0;
    uint8_t FatState = 2;
};

// Scans count sectors from start of path with the active header records.
FatListing ListFatVolume(const QString& path, uint64_t start, uint64_t count);
