/*
 * Picks the volumes, scan or image command by the first argument and passes on the rest, shifted
 * by one so the command word takes the program name's place; the command's result is the exit
 * code. No match prints the usage and gives 2.
 */
#include "bench/Kvscan.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "volumes") == 0) return KvscanVolumes(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "scan") == 0) return KvscanScan(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "image") == 0) return KvscanImage(argc - 1, argv + 1);
    std::fprintf(stderr,
                 "usage: kvscan volumes SOURCE\n"
                 "       kvscan scan [--fs auto|fat|exfat|ntfs|hfs|raw] [--volume N] [--start S] [--count C]\n"
                 "                   [--extract DIR] SOURCE\n"
                 "       kvscan image [--volume N] [--start S] [--count C] SOURCE OUT.dmg\n");
    return 2;
}
