#include "devices/BackupBootSector.h"

#include "devices/BootSector.h"
#include "platform/Source.h"

#include <algorithm>
#include <cstring>

bool FirstSectorUnreadable(const QString& path, uint32_t sectorSize)
{
    std::shared_ptr<Source> src = SourceCache::Instance().Get(path.toStdString());
    return src && src->AnyUnreadable(0, sectorSize ? sectorSize : 512);
}

uint64_t UseBackupBootSector(const QString& path, std::vector<uint8_t>& first, uint32_t sectorSize,
                             uint64_t diskSectors)
{
    const uint64_t unit = sectorSize ? sectorSize : 512;
    if (first.size() < unit || !FirstSectorUnreadable(path, sectorSize)) return 0;
    std::shared_ptr<Source> src = SourceCache::Instance().Get(path.toStdString());
    struct Candidate {
        uint64_t Sector;
        BootSectorKind Kind;
    };
    const Candidate candidates[] = {
        {6, BootSectorKind::Fat32},
        {12, BootSectorKind::ExFat},
        {diskSectors ? diskSectors - 1 : 0, BootSectorKind::Ntfs},
    };
    std::vector<uint8_t> sector(unit);
    for (const Candidate& c : candidates) {
        if (c.Sector == 0 || c.Sector > UINT64_MAX / unit) continue;
        if (src->ReadAt(c.Sector * unit, sector.data(), sector.size()) != int64_t(sector.size())) continue;
        if (RecogniseBootSector(ByteView(sector.data(), sector.size())) != c.Kind) continue;
        std::copy(sector.begin(), sector.end(), first.begin());
        return c.Sector;
    }
    return 0;
}
