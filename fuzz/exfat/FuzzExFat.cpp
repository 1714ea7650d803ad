// The exFAT boot-sector and entry-set parsers on any bytes: the input is
// read as a boot region and as a directory.
#include "fs/fat/exfat/ExFatParse.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteView all(data, size);
    for (uint32_t sectorSize : {512u, 4096u}) {
        ExFatBoot b;
        if (ParseExFatBootSector(all.sub(0, sectorSize), sectorSize, size / sectorSize, b)) {
            const uint64_t heapEnd = b.ClusterHeapOffset + uint64_t(b.ClusterCount) * b.SectorsPerCluster;
            if (heapEnd > b.VolumeLength || b.RootCluster < 2 || b.RootCluster > uint64_t(b.ClusterCount) + 1)
                std::abort();
        }
        (void)ExFatBootChecksumMatches(all, sectorSize);
    }
    for (size_t p = 0; p + 32 <= size; p += 16) {
        ExFatEntrySet set;
        if (!ParseExFatEntrySet(all, p, set)) continue;
        if (set.NameLength == 0 || set.NameLength > kExFatMaxNameLength) std::abort();
        if (set.EntryCount < 3 || set.EntryCount > kExFatMaxSecondaries + 1) std::abort();
        if (!all.has(p, set.EntryCount * 32)) std::abort();
    }
    return 0;
}
