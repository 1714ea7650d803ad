#include "bench/Kvscan.h"

#include <cstdio>

int KvscanScan(int, char**)
{
    std::fprintf(stderr, "kvscan scan: scanners not built yet\n");
    return 1;
}
