/*
 * Walks an Apple partition map and appends a volume record for each entry of a known type that
 * fits the disk. FindApplePartitionMap settles the block size and the walk's end, then each block
 * is parsed, classified and converted to disk sectors. FAT32 is taken from the entry's type alone,
 * while HFS and NTFS entries are checked against the partition's own data. Records start with the
 * entry's name and position, which the recognisers then refine.
 */
#include "devices/ApplePartitionMap.h"

#include "devices/BootSector.h"
#include "devices/HfsHeader.h"
#include "devices/SectorReader.h"

#include <QCoreApplication>
#include <vector>

namespace {

// Ends at the first zero byte, after len bytes or at the end of the view, whichever comes first.
std::string Text8(ByteView b, uint64_t off, uint64_t len)
{
    std::string s;
    for (uint64_t i = 0; i < len && b.has(off + i, 1); ++i) {
        uint8_t c = b.u8(off + i);
        if (!c) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

// 512 bytes at byte 1,024 of the range that starts at sector start.
bool ReadHeaderAt(Source& disk, uint64_t start, std::vector<uint8_t>& out)
{
    // Zeroed first, because any read of more than 0 bytes counts as success and a short one may
    // leave a tail.
    out.assign(512, 0);
    uint64_t off;
    uint64_t unit = UnitOf(&disk);
    if (__builtin_mul_overflow(start, unit, &off) || __builtin_add_overflow(off, uint64_t(1024), &off)) return false;
    return disk.ReadAt(off, out.data(), out.size()) > 0;
}

void SetTag(DriveRecord& r, uint8_t fsByte, const char* tag)
{
    r.FileSystemType = fsByte;
    r.SetFsTag(tag);
}

// Expects StartSector, VolumeBaseSector and the working name to be set already. If the header
// cannot be read, the record keeps them and gets no tag.
void RecogniseHfs(DriveRecord& r, Source& disk, uint64_t diskSectors)
{
    std::vector<uint8_t> buf;
    if (!ReadHeaderAt(disk, r.StartSector, buf)) return;
    HfsHeader h = ParseHfsHeader(ByteView(buf.data(), buf.size()));
    const uint64_t unit = UnitOf(&disk);
    const uint64_t partStart = r.StartSector;
    switch (h.Kind) {
    case HfsHeaderKind::HfsWrapper: {
        // The first allocation block is counted in 512-byte units, the embedded start in
        // allocation blocks. With 16, 2, a block size of 4096 and 512-byte sectors, (8192 + 8192)
        // / 512 puts the volume 32 sectors into the partition.
        uint64_t embedded =
            partStart + (uint64_t(h.FirstAllocBlock) * 512 + uint64_t(h.EmbedStartBlock) * h.AllocBlockSize) / unit;
        std::vector<uint8_t> vh;
        if (ReadHeaderAt(disk, embedded, vh)) {
            ByteView v(vh.data(), vh.size());
            // Block size times block count of the embedded volume header; two 32-bit factors
            // cannot overflow 64 bits. 4096 * 1000 / 512 is 8000 sectors.
            uint64_t count = uint64_t(v.be32(40)) * v.be32(44) / unit;
            // The record is changed only once the extent is accepted, so the fall-through below
            // still sees the wrapper's own start.
            if (ClampToDisk(diskSectors, embedded, count)) {
                SetWorkingNameLatin1(r, h.VolumeName.data(), h.VolumeName.size());
                r.StartSector = embedded;
                r.SectorCount = count;
                SetTag(r, kFsOther, "HFS+");
                CopyWorkingName(r);
                return;
            }
        }
        // The embedded volume cannot be read or lies outside the disk: the
        // wrapper is still a plain HFS volume.
        [[fallthrough]];
    }
    case HfsHeaderKind::Hfs: {
        // The start stays where the volume begins: its master directory
        // block lies at byte 1,024 from there, and its allocation blocks are
        // counted from drAlBlSt, which the reader adds itself.
        SetTag(r, kFsHfs, "HFS");
        CopyWorkingName(r);
        return;
    }
    case HfsHeaderKind::HfsPlus:
        SetTag(r, kFsOther, "HFS+");
        r.VolumeBaseSector = 0;
        CopyWorkingName(r);
        return;
    case HfsHeaderKind::Hfsx:
        SetTag(r, kFsOther, "HFSX");
        r.VolumeBaseSector = 0;
        CopyWorkingName(r);
        return;
    case HfsHeaderKind::Unknown:
        CopyWorkingName(r);
        // An unknown header in an entry typed as HFS is still tagged HFS+, unless the partition
        // starts at sector 0.
        if (r.VolumeBaseSector != 0) SetTag(r, kFsOther, "HFS+");
        return;
    }
}

}  // namespace

ApmEntry ParseApmEntry(ByteView b)
{
    ApmEntry e;
    e.Valid = b.equals(0, "PM");
    e.MapBlocks = b.be32(4);
    e.StartBlock = b.be32(8);
    e.BlockCount = b.be32(12);
    e.Name = Text8(b, 16, 32);
    e.Type = Text8(b, 48, 32);
    return e;
}

// Matches case-sensitive prefixes. The map's own entry, Apple_partition_map, becomes Other and so
// gets no record.
ApmType ClassifyApmType(const std::string& t)
{
    if (t.starts_with("Apple_HFS")) return ApmType::Hfs;
    if (t.starts_with("Apple_Free")) return ApmType::Free;
    if (t.starts_with("DOS_FAT_32")) return ApmType::Fat32;
    if (t.starts_with("Windows_NTFS")) return ApmType::Ntfs;
    return ApmType::Other;
}

ApmLocation FindApplePartitionMap(ByteView s, uint32_t ss)
{
    ApmLocation loc;
    // The view starts at disk sector 1, and an entry's type text lies 48 bytes into its block.
    if (s.equals(48, "Apple_partition_map")) {
        loc.Step = 1;
        loc.Blocks = s.be32(4);
    } else if (s.equals(uint64_t(ss) + 48, "Apple_partition_map")) {
        loc.Step = 2;
        // The walk counts sectors, so the block count is doubled: 5 blocks give 10, and indexes 2,
        // 4, 6, 8 and 10 reach them all.
        loc.Blocks = uint64_t(2) * s.be32(uint64_t(ss) + 4);
    }
    return loc;
}

bool ReadApplePartitionMap(const DriveRecord& disk, VolumeChain& chain)
{
    if (!disk.Handle) return false;
    Source& src = *disk.Handle;
    const uint32_t ss = UnitOf(&src);
    const uint64_t diskSectors = DiskSectorCount(disk);
    std::vector<uint8_t> two(size_t(2) * ss, 0);
    ApmLocation loc;
    if (ReadHandleSectors(src, 1, two.data(), 2 * ss) > 0)
        loc = FindApplePartitionMap(ByteView(two.data(), two.size()), ss);
    if (loc.Blocks == 0) return false;

    // The count comes from the disk: stop at its end and at a fixed number of blocks.
    uint64_t last = std::min<uint64_t>(loc.Blocks, kMaxApmBlocks);
    // A sector count of 0 sets no limit here.
    if (diskSectors) last = std::min<uint64_t>(last, diskSectors - 1);
    bool found = false;
    uint32_t freeCounter = 0;
    std::vector<uint8_t> block(size_t(loc.Step) * ss);
    for (uint64_t i = 0; i <= last; i += loc.Step) {
        // Cleared each time so that a short read cannot leave the previous entry in place and list
        // it twice.
        std::fill(block.begin(), block.end(), 0);
        // An unreadable block or one without the signature is skipped, not taken as the end of the
        // map.
        if (ReadHandleSectors(src, i, block.data(), loc.Step * ss) <= 0) continue;
        ApmEntry e = ParseApmEntry(ByteView(block.data(), block.size()));
        if (!e.Valid) continue;
        ApmType type = ClassifyApmType(e.Type);
        if (type == ApmType::Other) continue;

        // Entries count in map blocks, records in sectors: with Step 2, block 32 is sector 64.
        uint64_t start = uint64_t(e.StartBlock) * loc.Step;
        uint64_t count = uint64_t(e.BlockCount) * loc.Step;
        DriveRecord* r = NewVolumeRecord(disk, chain, start, count);
        if (!r) continue;  // outside the disk
        found = true;
        r->PartitionScheme = kSchemeApple;
        r->PartitionNumber = e.MapBlocks;
        r->VolumeBaseSector = static_cast<uint32_t>(start);
        if (type == ApmType::Free) {
            r->IsHidden = 1;
            // Free areas are numbered from 0 in map order and skip the file system checks.
            r->SetName(QCoreApplication::translate("GetVol", "FreeSpace") + QString::number(freeCounter++));
            continue;
        }
        r->IsHidden = 0;
        SetWorkingNameLatin1(*r, e.Name.data(), e.Name.size());
        switch (type) {
        case ApmType::Fat32:
            SetTag(*r, kFsFat, "FAT32");
            r->VolumeBaseSector = 0;
            CopyWorkingName(*r);
            break;
        // This type name covers exFAT too, so the boot sector decides. If it cannot be read or is
        // neither, the record stays in the chain untagged.
        case ApmType::Ntfs: {
            std::vector<uint8_t> boot(ss, 0);
            if (ReadHandleSectors(src, start, boot.data(), ss) <= 0) break;
            ByteView b(boot.data(), boot.size());
            if (IsExFatBootSector(b)) SetTag(*r, kFsExFat, "ExFAT");
            else if (IsNtfsBootSector(b)) SetTag(*r, kFsNtfs, "NTFS");
            else break;
            r->VolumeBaseSector = 0;
            CopyWorkingName(*r);
            break;
        }
        case ApmType::Hfs: RecogniseHfs(*r, src, diskSectors); break;
        default: break;
        }
    }
    return found;
}
