// The GUID partition table on a disk of any bytes: entries parsed from the
// first sectors (as the reader takes them), then classified by reading the
// partitions' first sectors.
#include "FuzzDiskSupport.h"

#include "devices/GuidPartitionTable.h"
#include "devices/PartitionRecord.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzdisk::Register(data, size);
    DriveRecord disk = fuzzdisk::DiskRecord(size);
    g_sectorSize = disk.SectorSize;
    GptScan scan = ParseGptEntries(ByteView(data, size), disk.SectorSize);
    if (scan.Walk == GptWalk::None && !scan.Entries.empty()) std::abort();
    FreeMbrPartitionList();
    AppendGptPartitions(disk.DevicePath.data(), scan);
    size_t n = 0;
    for (MbrPartitionRecord* r = g_mbrPartitionListHead; r; r = r->Next, ++n)
        // An entry ending at the last LBA there is saturates instead of wrapping.
        if (r->EndSector < r->StartSector || (r->EndSector == r->StartSector && r->EndSector != UINT64_MAX)) std::abort();
    if (n != scan.Entries.size()) std::abort();
    FreeMbrPartitionList();
    return 0;
}
