/*
 * Turns the first word of the command line into a call of the matching subcommand and returns its
 * status. Help that was asked for goes to standard output with status 0; a missing or unknown word
 * prints the same text to standard error with status 2.
 */
#include "tools/kvscan/Kvscan.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

void KvscanUsage(FILE* to)
{
    std::fprintf(
        to,
        "usage: kvscan volumes [--sector-size N] SOURCE\n"
        "       kvscan scan [--fs auto|fat|exfat|ntfs|hfs|raw] [--volume N (1 = first row of kvscan volumes)]\n"
        "                   [--start S] [--count C] [--extract DIR] [--headers HEADERFILE] [--save-scan FILE]\n"
        "                   [--threads N (carving; 1 = one thread)] [--plain-read (time a second, plain read)] SOURCE\n"
        "       kvscan resume [--extract DIR] [--headers HEADERFILE] SCANFILE\n"
        "       kvscan image [--volume N] [--start S] [--count C] SOURCE OUT.dmg\n"
        "       kvscan --help\n");
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        KvscanUsage(stdout);
        return 0;
    }
    // Shifting by one gives each subcommand its own name as argv[0], so their loops start at 1.
    if (argc >= 2 && std::strcmp(argv[1], "volumes") == 0) return KvscanVolumes(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "scan") == 0) return KvscanScan(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "resume") == 0) return KvscanResume(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "image") == 0) return KvscanImage(argc - 1, argv + 1);
    KvscanUsage(stderr);
    return 2;
}
