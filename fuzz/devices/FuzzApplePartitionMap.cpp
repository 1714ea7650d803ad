// The Apple partition map stage on a disk of any bytes: the walk stays inside
// the disk and every volume lies on it.
#include "FuzzDiskSupport.h"

#include "devices/ApplePartitionMap.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzdisk::Register(data, size);
    DriveRecord disk = fuzzdisk::DiskRecord(size);
    uint64_t sectors = DiskSectorCount(disk);
    VolumeChain chain;
    ReadApplePartitionMap(disk, chain);
    for (DriveRecord* r = chain.Head; r;) {
        if (sectors && (r->StartSector >= sectors || r->SectorCount > sectors - r->StartSector)) std::abort();
        (void)r->GetName();
        (void)r->GetFsTag();
        DriveRecord* next = r->Next;
        delete r;
        r = next;
    }
    return 0;
}
