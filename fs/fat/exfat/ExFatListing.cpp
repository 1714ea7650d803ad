#include "fs/fat/exfat/ExFatListing.h"

#include "fs/fat/exfat/CexFAT.h"
#include "store/FoundItemStore.h"


ExFatListing ListExFatVolume(const QString& path, uint64_t start, uint64_t count, HeaderRecord* headers,
                             uint32_t sectorSize)
{
    ExFatListing out;
    FoundItemStore store;
    {
        CexFAT reader;
        reader.Store = &store;
        reader.Scan.Headers = headers;
        reader.Scan.SectorSize = sectorSize;
        reader.Initialize(start, count > UINT64_MAX - start ? UINT64_MAX : start + count, nullptr, path);
        reader.ScanVolume();
        out.BootDamaged = reader.BootDamaged != 0;
        out.UnreadableCount = reader.UnreadableClusterCount + reader.UnreadableSectorCount;
        out.FatState = reader.FatState;
        out.SectorsPerCluster = reader.SectorsPerCluster;
        out.FoundBytes = reader.Totals().FoundBytes;
        out.FoundFiles = reader.Totals().FoundFiles;
        out.FoundFolders = reader.Totals().FoundFolders;
    }

    out.Items = ListStoreItems(store, kExFatRootId, kExFatRootParentId, headers);
    return out;
}
