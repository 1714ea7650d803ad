// The MBR and the EBR chain below it, read from a disk of any bytes: the walk
// ends, and every record lies in order.
#include "FuzzDiskSupport.h"

#include "devices/MbrPartitions.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzdisk::Register(data, size);
    DriveRecord disk = fuzzdisk::DiskRecord(size);
    PartitionList list;
    MbrWalk walk(*disk.Handle, list);
    walk.Read(0);
    size_t n = 0;
    for (MbrPartitionRecord* r = list.Head(); r; r = r->Next) {
        if (r->EndSector < r->StartSector) std::abort();
        if (r->PartitionScheme != 3) std::abort();
        ++n;
    }
    // Four entries per table, and at most kMaxEbrChain tables below the MBR.
    if (n > 4 * (size_t(kMaxEbrChain) + 1)) std::abort();
    if (walk.Depth() != 0) std::abort();
    return 0;
}
