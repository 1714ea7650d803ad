#include "fs/fat/FatListing.h"

#include "app/GlobalApp.h"
#include "fs/fat/CDosPartition.h"
#include "store/FoundItemStore.h"

FatListing ListFatVolume(const QString& path, uint64_t start, uint64_t count)
{
    FatListing out;
    FoundItemStore store;
    CDosPartition reader;
    reader.Store = &store;
    reader.Initialize(start, count > UINT64_MAX - start ? UINT64_MAX : start + count, nullptr, path);
    reader.ScanVolume();
    out.BootDamaged = reader.BootDamaged;
    out.UnreadableCount = reader.UnreadableCount;
    out.FatType = reader.FatType;
    out.FatState = reader.FatState;

    out.Items = ListStoreItems(store, kFatRootId, kFatRootParentId);
    return out;
}
