#pragma once
// The found entries of a reader's store as plain rows, for scans without a
// window (kvscan, the tests, the fuzz targets).

#include "platform/SourceHandle.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class FoundItemStore;
class FsReader;
struct HeaderRecord;

struct ListedItem {
    int64_t Id = 0;
    int64_t ParentId = 0;
    bool Folder = false;
    bool Deleted = false;
    bool Carved = false;
    QString Name;
    QString Path;  // below the root, "/"-joined
    uint64_t Size = 0;
    uint64_t Start = 0;
    uint32_t Times[4] = {0, 0, 0, 0};  // the record's times, as its reader stores them
    QString TypeLabel;                 // files only: the label of the header record (of headers) their name matches
};

// One row per item, by id, the root (rootId under rootParentId) left out.
// The store lists a file under its folder and under its type folder; it
// gives one row. Paths stop at the root, at a depth of 256, and before an
// item that a damaged volume lists among its own ancestors.
std::vector<ListedItem> ListStoreItems(const FoundItemStore& store, int64_t rootId, int64_t rootParentId,
                                       const HeaderRecord* headers);

// What every scan without a window leaves: the rows and the scan's totals.
struct VolumeListing {
    std::vector<ListedItem> Items;  // by id
    bool BootDamaged = false;
    uint64_t UnreadableCount = 0;
    uint64_t FoundBytes = 0;
    uint32_t FoundFiles = 0;
    uint32_t FoundFolders = 0;
};

// What a scan without a window is asked for: count sectors (of SectorSize
// bytes) from Start of Path, with the header records from Headers on.
struct ListingRequest {
    QString Path;
    uint64_t Start = 0;
    uint64_t Count = 0;
    HeaderRecord* Headers = nullptr;
    uint32_t SectorSize = 512;
    SourceHandle Handle;  // Path, opened by the caller
};

// Runs reader over the request, filing into a store of its own, and fills
// out: the scan's totals, what keep takes from the reader once the scan has
// ended, then the rows below the root (rootId under rootParentId).
void ListWithoutWindow(FsReader& reader, const ListingRequest& request, int64_t rootId, int64_t rootParentId,
                       VolumeListing& out, const std::function<void()>& keep);

// The same rows in the order the store holds them, each handed to row as it
// is made: no sort, and no copy of the whole listing. Paths stop at maxDepth.
// row runs under the store's lock.
void ForEachStoreItem(const FoundItemStore& store, int64_t rootId, int64_t rootParentId, const HeaderRecord* headers,
                      const std::function<void(const ListedItem&)>& row, int maxDepth = 256);
