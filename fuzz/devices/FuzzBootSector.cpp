// Boot-sector recognition of a disk without partition table, the table test
// that tells boot code from entries, and the NTFS volume-name lookup that
// follows, on any bytes.
#include "FuzzDiskSupport.h"

#include "devices/BootSector.h"
#include "devices/MbrPartitions.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzdisk::Register(data, size);
    DriveRecord disk = fuzzdisk::DiskRecord(size);
    ByteView all(data, size);
    ByteView boot = all.sub(0, std::min<size_t>(size, disk.SectorSize));
    UnpartitionedVolume v = ParseUnpartitionedBootSector(boot, disk.SectorSize);
    if (v.Found != (RecogniseBootSector(boot) != BootSectorKind::None)) std::abort();
    (void)IsSaneMbrTable(boot, size / disk.SectorSize);
    if (v.Found && v.Ntfs) (void)ReadNtfsVolumeName(*disk.Handle, 0, boot);
    (void)FatTypeFromJump(boot);
    (void)NtfsMftStartSector(boot);
    // The input read as one MFT record, with and without its update sequence.
    std::u16string raw = ParseNtfsVolumeName(all);
    if (raw.size() > 64) std::abort();
    std::vector<uint8_t> rec(data, data + std::min<size_t>(size, 4096));
    ApplyNtfsFixup(rec.data(), rec.size());
    if (ParseNtfsVolumeName(ByteView(rec.data(), rec.size())).size() > 64) std::abort();
    return 0;
}
