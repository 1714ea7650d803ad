// The whole partition-map reader (Apple map, then GPT or MBR, then a disk
// without table) on a disk of any bytes; every volume lies on the disk.
#include "FuzzDiskSupport.h"

#include "devices/GetVolume.h"
#include "devices/VolumeRecords.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzdisk::Register(data, size);
    FreeDriveList();
    DriveRecord* disk = NewDriveRecord();
    *disk = fuzzdisk::DiskRecord(size);
    AppendDriveRecord(disk);
    uint64_t sectors = DiskSectorCount(*disk);
    GetVol vol;
    vol.ReadPartitionMaps(disk);
    for (DriveRecord* r = g_driveListHead->Next; r; r = r->Next) {
        if (r->IsLogicalVolume != disk->Id) std::abort();
        if (sectors && (r->StartSector >= sectors || r->SectorCount > sectors - r->StartSector)) std::abort();
    }
    FreeDriveList();
    return 0;
}
