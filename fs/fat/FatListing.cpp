#include "fs/fat/FatListing.h"

#include "fs/fat/CDosPartition.h"
#include "store/FoundItemStore.h"

FatListing ListFatVolume(const QString& path, uint64_t start, uint64_t count, HeaderRecord* headers,
                         uint32_t sectorSize)
{
    FatListing out;
    FoundItemStore store;
    CDosPartition reader;
    reader.Store = &store;
    reader.Scan.Headers = headers;
    reader.Scan.SectorSize = sectorSize;
    reader.Initialize(start, count > UINT64_MAX - start ? UINT64_MAX : start + count, nullptr, path);
    reader.ScanVolume();
    out.BootDamaged = reader.BootDamaged;
    out.UnreadableCount = reader.UnreadableCount;
    out.FatType = reader.FatType;
    out.FatState = reader.FatState;
    out.FoundBytes = reader.Totals().FoundBytes;
    out.FoundFiles = reader.Totals().FoundFiles;
    out.FoundFolders = reader.Totals().FoundFolders;

    out.Items = ListStoreItems(store, kFatRootId, kFatRootParentId, headers);
    return out;
}
