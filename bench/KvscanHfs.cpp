// kvscan scan --fs hfs.
#include "bench/KvscanCommon.h"

#include <cstdio>

int ScanHfs(const ScanOptions&, const VolumeChoice&)
{
    std::fprintf(stderr, "kvscan scan: --fs hfs is not built yet\n");
    return 2;
}
