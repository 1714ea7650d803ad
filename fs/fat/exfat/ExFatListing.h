#pragma once
// A whole exFAT scan without a window: the reader files into a store of its
// own, and the found entries come back as plain rows. For kvscan and the tests.

#include <QString>
#include <cstdint>
#include <vector>

struct ExFatListedItem {
    int64_t Id = 0;
    int64_t ParentId = 0;
    bool Folder = false;
    bool Deleted = false;
    bool Carved = false;
    QString Name;
    QString Path;  // below the root, "/"-joined
    uint64_t Size = 0;
    uint64_t Start = 0;  // first cluster (a raw-scanned file: absolute sector)
    uint32_t Modified = 0;  // DOS date (high word) and time (low word)
    uint32_t Created = 0;
    QString TypeLabel;
};

struct ExFatListing {
    std::vector<ExFatListedItem> Items;  // by id
    bool BootDamaged = false;
    uint64_t UnreadableCount = 0;
    uint8_t FatState = 2;
    uint32_t SectorsPerCluster = 0;
};

// Scans count sectors from start of path with the active header records.
ExFatListing ListExFatVolume(const QString& path, uint64_t start, uint64_t count);
