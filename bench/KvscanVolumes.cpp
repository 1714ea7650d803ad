/*
 * Answers the volumes command with a message and exit status 1.
 */
#include "bench/Kvscan.h"

#include <cstdio>

int KvscanVolumes(int, char**)
{
    std::fprintf(stderr, "kvscan volumes: partition-map readers not built yet\n");
    return 1;
}
