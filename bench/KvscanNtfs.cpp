// kvscan scan --fs ntfs.
#include "bench/KvscanCommon.h"

#include <cstdio>

int ScanNtfs(const ScanOptions&, const VolumeChoice&)
{
    std::fprintf(stderr, "kvscan scan: --fs ntfs is not built yet\n");
    return 2;
}
