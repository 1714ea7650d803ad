#include "devices/BackupBootSector.h"

#include "devices/BootSector.h"
#include "platform/Source.h"

#include <algorithm>
#include <cstring>

namespace {

// The backup boot sector of the volume at [first, last], the first that
// reads and is of the file system that keeps a copy there.
bool ReadBackupBootSector(Source& src, uint64_t first, uint64_t last, uint64_t unit, std::vector<uint8_t>& out)
{
    struct Candidate {
        uint64_t Sector;
        BootSectorKind Kind;
    };
    const Candidate candidates[] = {
        {first + 6, BootSectorKind::Fat32},
        {first + 12, BootSectorKind::ExFat},
        {last, BootSectorKind::Ntfs},
    };
    out.assign(unit, 0);
    for (const Candidate& c : candidates) {
        if (c.Sector <= first || c.Sector > last || c.Sector > UINT64_MAX / unit) continue;
        if (src.ReadAt(c.Sector * unit, out.data(), out.size()) != int64_t(out.size())) continue;
        if (RecogniseBootSector(ByteView(out.data(), out.size())) == c.Kind) return true;
    }
    return false;
}

}  // namespace

bool FirstSectorUnreadable(const Source& src, uint32_t sectorSize)
{
    return src.AnyUnreadable(0, sectorSize ? sectorSize : 512);
}

bool UseBackupBootSector(Source& src, std::vector<uint8_t>& first, uint32_t sectorSize, uint64_t diskSectors)
{
    const uint64_t unit = sectorSize ? sectorSize : 512;
    if (first.size() < unit || diskSectors == 0 || !FirstSectorUnreadable(src, sectorSize)) return false;
    std::vector<uint8_t> sector;
    if (!ReadBackupBootSector(src, 0, diskSectors - 1, unit, sector)) return false;
    std::copy(sector.begin(), sector.end(), first.begin());
    return true;
}

bool ReadVolumeBootSector(Source& src, uint64_t first, uint64_t last, uint32_t sectorSize, std::vector<uint8_t>& boot)
{
    const uint64_t unit = sectorSize ? sectorSize : 512;
    boot.assign(unit, 0);
    if (first > UINT64_MAX / unit) return false;
    if (src.ReadAt(first * unit, boot.data(), boot.size()) == int64_t(boot.size())) return true;
    // Only a sector that failed is replaced: one past the end is no volume.
    if (!src.AnyUnreadable(first * unit, unit)) return false;
    return ReadBackupBootSector(src, first, last, unit, boot);
}

namespace {

// A backup boot sector at sector 6, 12 or the disk's last can be read as
// the disk's own volume only when that volume fits the disk from sector 0;
// the last sector of a disk also holds the NTFS backup of a partition that
// ends there, which must not be taken for a volume at 0.
bool FillsDiskFromZero(ByteView boot, uint64_t at, uint64_t unit, uint64_t diskSectors)
{
    const UnpartitionedVolume v = ParseUnpartitionedBootSector(boot, uint32_t(unit));
    if (!v.Found || v.EndSector == 0 || v.EndSector > diskSectors) return false;
    switch (v.Kind) {
    case BootSectorKind::Fat32: return at == 6;
    case BootSectorKind::ExFat: return at == 12;
    case BootSectorKind::Ntfs: return at == diskSectors - 1 && v.EndSector == diskSectors;
    default: return false;
    }
}

}  // namespace

bool UseBackupForDamagedBootSector(Source& src, std::vector<uint8_t>& first, uint32_t sectorSize, uint64_t diskSectors)
{
    const uint64_t unit = sectorSize ? sectorSize : 512;
    if (first.size() < unit || diskSectors < 2) return false;
    if (RecogniseBootSector(ByteView(first.data(), unit)) != BootSectorKind::None) return false;
    const uint64_t candidates[] = {6, 12, diskSectors - 1};
    std::vector<uint8_t> sector(unit, 0);
    for (const uint64_t at : candidates) {
        if (at >= diskSectors || at > UINT64_MAX / unit) continue;
        if (src.ReadAt(at * unit, sector.data(), sector.size()) != int64_t(sector.size())) continue;
        const ByteView b(sector.data(), sector.size());
        if (!FillsDiskFromZero(b, at, unit, diskSectors)) continue;
        std::copy(sector.begin(), sector.end(), first.begin());
        return true;
    }
    return false;
}
