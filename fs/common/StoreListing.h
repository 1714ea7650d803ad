#pragma once
// The found entries of a reader's store as plain rows, for scans without a
// window (kvscan, the tests, the fuzz targets).

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class FoundItemStore;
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
// The same rows in the order the store holds them, each handed to row as it
// is made: no sort, and no copy of the whole listing. Paths stop at maxDepth.
// row runs under the store's lock.
void ForEachStoreItem(const FoundItemStore& store, int64_t rootId, int64_t rootParentId, const HeaderRecord* headers,
                      const std::function<void(const ListedItem&)>& row, int maxDepth = 256);
