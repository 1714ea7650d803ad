// kvscan volumes SOURCE: the volumes that the partition-map readers find on
// a device or image, one TSV row each.
#include "tools/kvscan/Kvscan.h"
#include "tools/kvscan/KvscanCommon.h"

#include "devices/DriveList.h"
#include "devices/DriveRecord.h"
#include "devices/GetVolume.h"
#include "platform/Source.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each breaking character becomes one blank, so "A[tab]B" prints as "A B" and the row keeps its
// seven columns.
QString Tsv(QString s)
{
    // A name from disk must not break the row.
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s;
}

}  // namespace

// Puts the source into the shared drive list as its only disk, lets the partition-map reader add
// to that list and prints the volumes from it. The list is emptied before and after, so nothing
// else gets into the rows.
int KvscanVolumes(int argc, char** argv)
{
    const char* source = nullptr;
    uint32_t sectorSize = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sector-size") == 0 && i + 1 < argc) {
            char* end = nullptr;
            unsigned long v = std::strtoul(argv[++i], &end, 10);
            // The end pointer catches text after the digits. A power of two has one bit set: 1024
            // & 1023 is 0 and passes, while 1536 & 1535 is 1024 and is refused.
            if (!end || *end || v < 512 || v > 65536 || (v & (v - 1))) {
                std::fprintf(stderr, "kvscan volumes: --sector-size takes a power of two from 512 to 65536\n");
                return 2;
            }
            sectorSize = static_cast<uint32_t>(v);
        } else if (!source && argv[i][0] != '-') {
            source = argv[i];
        } else {
            // A second SOURCE, an unknown option or a --sector-size without its value clears the
            // source, so that the usage below is printed.
            source = nullptr;
            break;
        }
    }
    if (!source) {
        std::fprintf(stderr, "usage: kvscan volumes [--sector-size N] SOURCE\n");
        return 2;
    }
    if (!KvscanSourceUsable(source)) return 1;
    std::shared_ptr<Source> src = SourceCache::Instance().Get(source);
    if (!src) {
        std::fprintf(stderr, "kvscan volumes: cannot open %s\n", source);
        return 1;
    }

    FreeDriveList();
    DriveRecord* disk = NewDriveRecord();
    disk->Kind = kKindDrive;
    disk->SetDevicePath(QString::fromLocal8Bit(source));
    disk->SizeBytes = src->Size();
    disk->SectorSize = sectorSize ? sectorSize : src->LogicalSectorSize();
    AppendDriveRecord(disk);

    disk->Handle = src;
    // A unit given on the command line is the one the maps are read in.
    PartitionWalkOptions options;
    // Sizes are probed only when none was typed; otherwise probing could replace the unit that was
    // asked for.
    options.ProbeImageUnit = sectorSize == 0;
    GetVol vol;
    vol.ReadPartitionMaps(disk, options);

    std::printf("name\tfs_tag\tfs_byte\tstart_sector\tsector_count\tsector_size\tscheme\n");
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next) {
        // The disk record itself is in the list too and is left out here, as are hidden volumes.
        if (!r->IsVolume() || r->IsHidden) continue;
        std::printf("%s\t%s\t%u\t%llu\t%llu\t%u\t%u\n", Tsv(r->GetName()).toUtf8().constData(),
                    Tsv(r->FileSystemText()).toUtf8().constData(), unsigned(r->FileSystemType),
                    static_cast<unsigned long long>(r->StartSector), static_cast<unsigned long long>(r->SectorCount),
                    r->SectorSize, unsigned(r->PartitionScheme));
    }
    SayWhenGptUnlisted(src.get(), QString::fromLocal8Bit(source));
    FreeDriveList();
    return 0;
}
