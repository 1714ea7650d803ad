// kvscan scan --fs exfat.
#include "bench/KvscanCommon.h"

#include <cstdio>

int ScanExFat(const ScanOptions&, const VolumeChoice&)
{
    std::fprintf(stderr, "kvscan scan: --fs exfat is not built yet\n");
    return 2;
}
