#include "devices/VolumeRecords.h"

#include "devices/ApplePartitionMap.h"
#include "devices/HfsHeader.h"
#include "devices/BackupBootSector.h"
#include "devices/BootSector.h"
#include "devices/DriveList.h"
#include "devices/GuidPartitionTable.h"
#include "devices/MbrPartitions.h"
#include "devices/MediaEnumeration.h"
#include "devices/PartitionRecord.h"
#include "devices/SectorReader.h"
#include "platform/SourceHandle.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kFirstSectorsRead = 1000;

bool IsHfsPlusKind(HfsHeaderKind k) { return k == HfsHeaderKind::HfsPlus || k == HfsHeaderKind::Hfsx; }

// An HFS, HFS+ or HFSX volume at sector 0 of a disk without any map; at512
// holds the 512 bytes at byte 1,024.
bool AppendBareHfsVolume(const DriveRecord& disk, ByteView at512, uint32_t ss, PartitionList& out)
{
    HfsHeader h = ParseHfsHeader(at512);
    if (h.Kind == HfsHeaderKind::Unknown) return false;
    const uint64_t unit = ss ? ss : 512;
    uint64_t start = 0;
    uint64_t end = DiskSectorCount(disk);
    uint8_t fsClass = h.Kind == HfsHeaderKind::Hfsx      ? kClassHfsx
                      : h.Kind == HfsHeaderKind::HfsPlus ? kClassHfsPlus
                                                         : kClassHfs;
    if (h.Kind == HfsHeaderKind::HfsWrapper) {
        // The HFS+ volume inside the wrapper is what the reader wants.
        uint64_t off = uint64_t(h.FirstAllocBlock) * 512 + uint64_t(h.EmbedStartBlock) * h.AllocBlockSize;
        uint8_t inner[512] = {};
        if (disk.Handle->ReadAt(off + 1024, inner, sizeof inner) == int64_t(sizeof inner) &&
            IsHfsPlusKind(ParseHfsHeader(ByteView(inner, sizeof inner)).Kind)) {
            start = off / unit;
            fsClass = kClassHfsPlus;
        } else {
            fsClass = kClassHfs;
        }
    }
    if (end == 0) {
        // A disk whose size is not known ends where the volume says.
        uint64_t bytes = IsHfsPlusKind(h.Kind)
                             ? uint64_t(at512.be32(40)) * at512.be32(44)
                             : uint64_t(h.FirstAllocBlock) * 512 + uint64_t(at512.be16(18)) * h.AllocBlockSize + 2048;
        end = bytes / unit;
    }
    if (end <= start) return false;
    MbrPartitionRecord* r = out.Append();
    r->StartSector = start;
    r->EndSector = end;
    r->FsClass = fsClass;
    r->PartitionScheme = kSchemeNone;
    r->SetNameLatin1(h.VolumeName);
    return true;
}

// One volume over a disk without partition table: a FAT, exFAT or NTFS boot
// sector at sector 0, else (on a disk that names no GUID table, whose entries
// lie at byte 1,024) an HFS-family header at byte 1,024.
void AppendUnpartitionedVolume(const DriveRecord& disk, ByteView first, uint32_t ss, bool guidDisk, PartitionList& out)
{
    const uint64_t unit = ss ? ss : 512;
    ByteView sector0 = first.sub(0, unit);
    UnpartitionedVolume v = ParseUnpartitionedBootSector(sector0, ss);
    if (!v.Found) {
        if (!guidDisk) AppendBareHfsVolume(disk, first.sub(1024, 512), ss, out);
        return;
    }
    MbrPartitionRecord* r = out.Append();
    r->StartSector = 0;
    // A boot sector that gives no sound extent: the volume is the disk.
    r->EndSector = v.EndSector ? v.EndSector : disk.SizeBytes / unit;
    r->FsClass = v.FsClass;
    r->PartitionType = v.PartitionType;
    r->SectorsPerCluster = v.SectorsPerCluster;
    r->MftStartSector = v.MftStartSector;
    r->PartitionScheme = kSchemeNone;
    r->FatWidth = FatWidthOf(v.Kind);
    if (v.Ntfs) r->SetName(ReadNtfsVolumeName(*disk.Handle, 0, sector0).toStdU16String());
    else r->SetNameLatin1(v.Label);
}

void ConvertPartitionList(const DriveRecord& disk, const PartitionList& list, VolumeChain& chain)
{
    for (MbrPartitionRecord* p = list.Head(); p; p = p->Next) {
        uint64_t count = p->EndSector >= p->StartSector ? p->EndSector - p->StartSector : 0;
        DriveRecord* r = NewVolumeRecord(disk, chain, p->StartSector, count);
        if (!r) continue;  // outside the disk
        r->IsHidden = 0;
        r->PartitionScheme = p->PartitionScheme;
        r->PartitionNumber = 0;
        r->WorkingName.fill(0);
        std::copy_n(p->Name.data(), 32, r->WorkingName.data());
        r->NameLength = 64;
        r->IsEncrypted = 0;
        r->VolumeBaseSector = static_cast<uint32_t>(p->StartSector);
        r->PartitionType = p->PartitionType;
        r->BsdName.fill(0);
        switch (p->FsClass) {
        case kClassHfsx:
            r->FileSystemType = kFsOther;
            r->SetFsTag("HFSX");
            r->PartitionType = 0;
            break;
        case kClassHfs:
            r->FileSystemType = kFsHfs;
            r->SetFsTag("HFS");
            r->PartitionType = 0;
            break;
        case kClassFat:
            r->FileSystemType = kFsFat;
            r->SetFsTag(p->PartitionType == 0x0B ? "FAT32" : p->PartitionType == 0x04 ? "FAT16" : "FAT");
            r->FatWidth = p->FatWidth;
            break;
        case kClassExFat:
            r->FileSystemType = kFsExFat;
            r->SetFsTag("ExFAT");
            break;
        case kClassNtfs:
            r->FileSystemType = kFsNtfs;
            r->SetFsTag("NTFS");
            r->SectorsPerCluster = p->SectorsPerCluster;
            r->MftStartSector = p->MftStartSector;
            break;
        case kClassUnknown: r->FileSystemType = kFsOther; break;
        default:
            r->FileSystemType = kFsOther;
            r->SetFsTag("HFS+");
            r->PartitionType = 0;
            break;
        }
        CopyWorkingName(*r);
    }
}

}  // namespace

void LinkVolumeChain(DriveList& list, const VolumeChain& chain)
{
    list.Append(chain.Head);
    if (chain.NextId > list.NextId()) list.SetNextId(chain.NextId);
}

namespace {

// A FAT, exFAT or NTFS boot sector at byte offset off of the image.
bool BootSectorAt(Source& image, uint64_t off)
{
    std::vector<uint8_t> b(512, 0);
    return image.ReadAt(off, b.data(), b.size()) == int64_t(b.size()) &&
           RecogniseBootSector(ByteView(b.data(), b.size())) != BootSectorKind::None;
}

// The boot sector's own bytes per sector (exFAT's shift at 108, else byte 11).
uint32_t BootSectorUnit(ByteView boot)
{
    const BootSectorKind k = RecogniseBootSector(boot);
    if (k == BootSectorKind::None) return 0;
    return k == BootSectorKind::ExFat ? 1u << boot.u8(108) : boot.le16(11);
}

// The first entry of an MBR that is no extended one and names a FAT or
// NTFS-group type; else the first of a type that names none of ours (0x83
// from parted or fdisk), which may hold one all the same.
bool FirstVolumeEntry(ByteView sector0, MbrEntry& out)
{
    const MbrEntry* foreign = nullptr;
    const std::array<MbrEntry, 4> entries = ParseMbrTable(sector0);
    for (const MbrEntry& e : entries) {
        const MbrEntryKind k = ClassifyMbrType(e.Type);
        if (k == MbrEntryKind::Fat || k == MbrEntryKind::NtfsGroup) {
            out = e;
            return true;
        }
        if (k == MbrEntryKind::Other && e.Type != 0 && e.Start != 0 && !foreign) foreign = &e;
    }
    if (!foreign) return false;
    out = *foreign;
    return true;
}

}  // namespace

uint32_t FindImageUnit(Source& image)
{
    constexpr uint32_t kBig = 4096;
    std::vector<uint8_t> head(2 * kBig, 0);
    if (image.ReadAt(0, head.data(), head.size()) <= 0) return 512;
    const ByteView h(head.data(), head.size());
    if (ParseGptHeader(h.sub(512, 512), 1, 512).Valid) return 512;
    if (ParseGptHeader(h.sub(kBig, kBig), 1, kBig).Valid) return kBig;
    const ByteView sector0 = h.sub(0, 512);
    if (!HasBootSignature(sector0)) return 512;
    const uint64_t bytes = image.Size();
    MbrEntry e;
    if (IsSaneMbrTable(sector0, bytes / 512) && FirstVolumeEntry(sector0, e)) {
        if (BootSectorAt(image, uint64_t(e.Start) * 512)) return 512;
        if (IsSaneMbrTable(sector0, bytes / kBig) && BootSectorAt(image, uint64_t(e.Start) * kBig)) return kBig;
        return 512;
    }
    // A volume without map: the unit its boot sector records.
    const uint32_t own = BootSectorUnit(sector0);
    return IsDiskSectorSize(own) ? own : 512;
}

uint32_t WalkPartitionMaps(const DriveRecord& disk, VolumeChain& chain, const PartitionWalkOptions& options)
{
    DriveRecord d = disk;
    d.Next = nullptr;
    if (!d.Handle) return d.SectorSize ? d.SectorSize : 512;
    uint32_t unit = d.SectorSize ? d.SectorSize : UnitOf(d.Handle.get());
    if (unit == 512 && options.ProbeImageUnit && !d.Handle->IsBlockDevice()) unit = FindImageUnit(*d.Handle);
    d.SectorSize = unit;
    d.Handle = WithUnit(d.Handle, unit);
    if (!ReadApplePartitionMap(d, chain)) ReadPartitionList(d, chain, options);
    return unit;
}

void ReadPartitionList(const DriveRecord& disk, VolumeChain& chain, const PartitionWalkOptions& options)
{
    const uint32_t ss = disk.SectorSize ? disk.SectorSize : 512;
    const uint64_t diskSectors = DiskSectorCount(disk);
    PartitionList list;
    // Sectors 0 to 999, or the whole disk when it is smaller (at least two
    // sectors and the 1,536 bytes that hold an HFS header): what lies past
    // its end would read as zeros anyway. Only a disk of unknown size gets
    // the full 1,000.
    uint64_t want = uint64_t(kFirstSectorsRead) * ss;
    if (disk.SizeBytes) want = std::min<uint64_t>(want, std::max<uint64_t>(disk.SizeBytes, 2 * uint64_t(ss)));
    std::vector<uint8_t> first(std::max<size_t>(size_t(want), 1536), 0);
    // A short or failed read leaves zeros, which no test below accepts.
    if (!disk.Handle) return;
    Source& src = *disk.Handle;
    ReadSectorsFrom(src, 0, first.data(), static_cast<uint32_t>(first.size()), ss);
    UseBackupBootSector(src, first, ss, diskSectors);
    ByteView firstView(first.data(), first.size());
    ByteView sector0 = firstView.sub(0, ss);

    bool listed = false;
    // A GPT disk whose protective MBR cannot be read still has its header.
    const bool signature =
        HasBootSignature(firstView) || (FirstSectorUnreadable(src, ss) && HasGptHeader(firstView, ss));
    const bool guidDisk = signature && (HasGptHeader(firstView, ss) || HasProtectiveEntry(sector0));
    if (signature) {
        GptScan gpt;
        if (guidDisk) gpt = ReadGuidPartitionTable(src, firstView, ss, diskSectors);
        if (gpt.Walk != GptWalk::None) {
            AppendGptPartitions(src, gpt, list, options.UnknownGptTypeIsHfsPlus);
            listed = true;
        } else if (RecogniseBootSector(sector0) == BootSectorKind::None || IsSaneMbrTable(sector0, diskSectors)) {
            // A boot sector's code read as four entries is no table.
            listed = ReadMbrPartitions(src, list);
        }
    }
    // A card whose only boot sector is damaged still has its file system's
    // backup copy: the volume is found through it, not carved as raw sectors.
    if (!listed && !guidDisk) UseBackupForDamagedBootSector(src, first, ss, diskSectors);
    if (!listed) AppendUnpartitionedVolume(disk, firstView, ss, guidDisk, list);
    ConvertPartitionList(disk, list, chain);
}
