/*
 * Runs one scan with a reader that lives only for the call and returns what was found by value.
 */
#include "fs/fat/exfat/ExFatListing.h"

#include "fs/fat/exfat/CexFAT.h"
#include "platform/SourceHandle.h"
#include "store/ReservedIds.h"

ExFatListing ListExFatVolume(const QString& path, uint64_t start, uint64_t count, HeaderRecord* headers,
                             uint32_t sectorSize)
{
    ExFatListing out;
    CexFAT reader;
    ListWithoutWindow(reader, {path, start, count, headers, sectorSize, OpenSourceHandle(path.toStdString())},
                      kExFatRootId, kExFatRootParentId, out, [&] {
                          out.BootDamaged = reader.BootDamaged != 0;
                          // The sum mixes units, clusters from one counter and sectors from the
                          // other, so it cannot be converted to bytes.
                          out.UnreadableCount = reader.UnreadableClusterCount + reader.UnreadableSectorCount;
                          out.FatState = reader.FatState;
                          out.SectorsPerCluster = reader.SectorsPerCluster;
                      });
    return out;
}
