#include "fs/fat/exfat/ExFatListing.h"

#include "app/GlobalApp.h"
#include "fs/fat/exfat/CexFAT.h"
#include "store/FoundItemStore.h"


ExFatListing ListExFatVolume(const QString& path, uint64_t start, uint64_t count)
{
    ExFatListing out;
    FoundItemStore store;
    FoundItemStore* previous = GlobalApp::Store;
    GlobalApp::Store = &store;
    {
        CexFAT reader;
        reader.Initialize(start, count > UINT64_MAX - start ? UINT64_MAX : start + count, nullptr, path);
        reader.ScanVolume();
        out.BootDamaged = reader.BootDamaged != 0;
        out.UnreadableCount = reader.UnreadableClusterCount + reader.UnreadableSectorCount;
        out.FatState = reader.FatState;
        out.SectorsPerCluster = reader.SectorsPerCluster;
        out.FoundBytes = GlobalApp::FoundBytesTotal;
        out.FoundFiles = GlobalApp::FoundFileCount;
        out.FoundFolders = GlobalApp::FoundFolderCount;
    }
    GlobalApp::Store = previous;

    out.Items = ListStoreItems(store, kExFatRootId, kExFatRootParentId);
    return out;
}
