/*
 * Lists a FAT volume by lending a local CDosPartition to ListWithoutWindow, with a callback that
 * adds the FAT-specific results to the listing.
 */
#include "fs/fat/FatListing.h"

#include "fs/fat/CDosPartition.h"
#include "platform/SourceHandle.h"
#include "store/ReservedIds.h"

FatListing ListFatVolume(const QString& path, uint64_t start, uint64_t count, HeaderRecord* headers,
                         uint32_t sectorSize)
{
    FatListing out;
    CDosPartition reader;
    ListWithoutWindow(reader, {path, start, count, headers, sectorSize, OpenSourceHandle(path.toStdString())},
                      kFatRootId, kFatRootParentId, out, [&] {
                          // The reader ends with this call, so its state is copied out here.
                          out.BootDamaged = reader.BootDamaged != 0;
                          out.FatType = reader.FatType;
                          out.FatState = reader.FatState;
                      });
    return out;
}
