/*
 * Reads MBR partition tables, including chained extended ones, into partition records.
 * MbrWalk::Read handles one table sector and calls itself for extended entries; the bases, depth,
 * set of tables read and drive number are shared across that recursion. The type byte sorts
 * entries into groups, then the boot sector settles FAT, NTFS or exFAT and can admit an entry of a
 * foreign type. HFS+ entries are taken on the type byte alone.
 */
#include "devices/MbrPartitions.h"
#include "devices/BackupBootSector.h"

#include "devices/BootSector.h"
#include "devices/DriveRecord.h"
#include "devices/SectorReader.h"
#include "platform/SourceHandle.h"

#include <string>
#include <vector>

std::array<MbrEntry, 4> ParseMbrTable(ByteView s)
{
    std::array<MbrEntry, 4> e{};
    for (size_t i = 0; i < 4; ++i) {
        // Four 16-byte entries start at byte 446, so the second is at 462, with its start sector
        // at 470 and its count at 474.
        uint64_t off = 446 + 16 * i;
        e[i].Type = s.u8(off + 4);
        e[i].Start = s.le32(off + 8);
        e[i].Count = s.le32(off + 12);
    }
    return e;
}

bool IsSaneMbrTable(ByteView s, uint64_t diskSectors)
{
    struct Range {
        uint64_t Start, End;
    };
    std::vector<Range> used;
    for (size_t i = 0; i < 4; ++i) {
        uint8_t status = s.u8(446 + 16 * i);
        // Checked for all four slots, unused ones included, before any range is looked at.
        if (status != 0x00 && status != 0x80) return false;
    }
    for (const MbrEntry& e : ParseMbrTable(s)) {
        if (e.Type == 0) continue;
        // Summed in 64 bits, since two 32-bit values can exceed 32. A diskSectors of 0 means the
        // size is unknown and skips the upper bound. Ranges are half-open: one of 2,048 sectors at
        // 2,048 ends at 4,096, where the next may start.
        uint64_t end = uint64_t(e.Start) + e.Count;
        if (e.Start < 1 || e.Count == 0 || (diskSectors && end > diskSectors)) return false;
        for (const Range& r : used)
            if (e.Start < r.End && r.Start < end) return false;
        used.push_back({e.Start, end});
    }
    // A table with no used entry does not count as sane.
    return !used.empty();
}

bool HasProtectiveEntry(ByteView s)
{
    for (const MbrEntry& e : ParseMbrTable(s))
        if (e.Type == 0xEE) return true;
    return false;
}

bool HasBootSignature(ByteView s) { return s.u8(510) == 0x55 && s.u8(511) == 0xAA; }

MbrEntryKind ClassifyMbrType(uint8_t t)
{
    switch (t) {
    case 0x05:
    case 0x0F: return MbrEntryKind::Extended;
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E: return MbrEntryKind::Fat;
    case 0x07:
    case 0x42:
    case 0x86:
    case 0x87: return MbrEntryKind::NtfsGroup;
    case 0xAF: return MbrEntryKind::HfsPlus;
    default: return MbrEntryKind::Other;
    }
}

void ClassifyNtfsGroup(ByteView boot, bool readOk, uint8_t entryType, MbrPartitionRecord& r)
{
    r.PartitionType = entryType;
    if (!readOk) {
        r.FsClass = kClassUnknown;
        return;
    }
    if (IsExFatBootSector(boot)) {
        r.FsClass = kClassExFat;
        // exFAT shares its entry type with NTFS, so the record gets 3 in place of the entry's
        // byte.
        r.PartitionType = 3;
        return;
    }
    // Any readable sector that is not exFAT lands here on the strength of the entry type; no NTFS
    // signature is required.
    r.FsClass = kClassNtfs;
    r.SectorsPerCluster = NtfsSectorsPerCluster(boot);
    r.MftStartSector = NtfsMftStartSector(boot);
}

void ClassifyFatEntry(ByteView boot, bool readOk, uint8_t entryType, MbrPartitionRecord& r)
{
    // The type byte says what the partition was made for, not what it holds
    // now: a volume formatted anew keeps its old entry.
    const BootSectorKind k = readOk ? RecogniseBootSector(boot) : BootSectorKind::None;
    if (k == BootSectorKind::ExFat || k == BootSectorKind::Ntfs) {
        ClassifyNtfsGroup(boot, true, entryType, r);
        return;
    }
    // An unreadable or unrecognised boot sector also ends here: the entry type is then all there
    // is, and the partition stays FAT.
    r.FsClass = kClassFat;
    r.PartitionType = entryType;
    r.FatWidth = FatWidthOf(k);
}

bool ClassifyForeignEntry(ByteView boot, bool readOk, MbrPartitionRecord& r)
{
    // The type byte of a partition that parted or fdisk made is 0x83 whatever
    // mkfs put in it later; the boot sector tells what it holds now.
    const BootSectorKind k = readOk ? RecogniseBootSector(boot) : BootSectorKind::None;
    switch (k) {
    case BootSectorKind::None: return false;
    // The entry's own byte names no file system here, so the record gets a type byte that fits the
    // content: 0x07 for this group, and one per FAT width below.
    case BootSectorKind::ExFat: ClassifyNtfsGroup(boot, true, 0x07, r); return true;
    case BootSectorKind::Ntfs: ClassifyNtfsGroup(boot, true, 0x07, r); return true;
    case BootSectorKind::Fat32: r.PartitionType = 0x0B; break;
    case BootSectorKind::Fat16: r.PartitionType = 0x04; break;
    case BootSectorKind::Fat12: r.PartitionType = 0x01; break;
    }
    r.FsClass = kClassFat;
    r.FatWidth = FatWidthOf(k);
    return true;
}

std::string BootSectorLabel(ByteView boot)
{
    // FAT's text for a volume made without a label names nothing.
    const UnpartitionedVolume v = ParseUnpartitionedBootSector(boot, 0);
    if (!v.Found || v.FsClass != kClassFat) return {};
    std::string label = v.Label;
    while (!label.empty() && (label.back() == ' ' || label.back() == 0)) label.pop_back();
    return label == "NO NAME" ? std::string() : label;
}

bool ReadMbrPartitions(Source& disk, PartitionList& out)
{
    MbrWalk walk(disk, out);
    return walk.Read(0);
}

bool MbrWalk::Read(uint64_t sector)
{
    const uint32_t unit = UnitOf(&disk_);
    std::vector<uint8_t> buf(unit, 0);
    if (ReadHandleSectors(disk_, sector, buf.data(), unit) <= 0) return false;
    // Noted before the entries are followed, so a table that links back to itself or to an earlier
    // one is not read again.
    tablesRead_.insert(sector);
    ByteView table(buf.data(), buf.size());

    bool recognised = false;
    for (const MbrEntry& e : ParseMbrTable(table)) {
        MbrEntryKind kind = ClassifyMbrType(e.Type);
        if (kind == MbrEntryKind::Other) {
            if (AppendForeignEntry(e, unit)) recognised = true;
            continue;
        }
        recognised = true;
        if (kind == MbrEntryKind::Extended) {
            uint64_t ebr;
            if (firstExtendedBase_ == 0) {
                firstExtendedBase_ = e.Start;
                // This entry fixes the base for the whole chain. With extendedBase_ at 0 and a
                // start of 10,000, the first table is at 10,000; a link of 5,000 found there leads
                // to 15,000, while a partition entry of 63 in that second table starts at 15,063,
                // counted from its own table.
                ebr = extendedBase_ + e.Start;
            } else {
                // Links of the chain count from the outermost extended partition.
                ebr = firstExtendedBase_ + e.Start;
            }
            // The depth cap bounds the recursion even when every link leads to a new sector.
            if (tablesRead_.count(ebr) || depth_ >= kMaxEbrChain) continue;
            const uint64_t saved = extendedBase_;
            extendedBase_ = ebr;
            ++depth_;
            // The result can be ignored: the extended entry itself already made this table
            // recognised.
            Read(ebr);
            --depth_;
            // Later entries of this table must count from its own base again, not from the nested
            // table's.
            extendedBase_ = saved;
            continue;
        }
        MbrPartitionRecord* r = out_.Append();
        r->StartSector = uint64_t(e.Start) + extendedBase_;
        r->EndSector = r->StartSector + e.Count;
        r->PartitionScheme = 3;
        r->SetNameLatin1("Drive " + std::to_string(driveNumber_));
        ++driveNumber_;
        if (kind == MbrEntryKind::HfsPlus) {
            r->FsClass = kClassHfsPlus;
            r->PartitionType = 0;
            continue;
        }
        std::vector<uint8_t> boot;
        // The reader takes an inclusive last sector. An entry with a count of 0 has its end equal
        // to its start, so the start is passed instead of the sector before it.
        const bool ok = ReadVolumeBootSector(
            disk_, r->StartSector, r->EndSector > r->StartSector ? r->EndSector - 1 : r->StartSector, unit, boot);
        const ByteView b(boot.data(), boot.size());
        if (kind == MbrEntryKind::Fat) ClassifyFatEntry(b, ok, e.Type, *r);
        else ClassifyNtfsGroup(b, ok, e.Type, *r);
    }
    return recognised;
}

bool MbrWalk::AppendForeignEntry(const MbrEntry& e, uint32_t unit)
{
    // Empty slots arrive here too, as type 0 is classed as Other. The nonzero count also keeps end
    // - 1 from falling below start.
    if (e.Type == 0 || e.Start == 0 || e.Count == 0) return false;
    const uint64_t start = uint64_t(e.Start) + extendedBase_;
    const uint64_t end = start + e.Count;
    std::vector<uint8_t> boot;
    const bool ok = ReadVolumeBootSector(disk_, start, end - 1, unit, boot);
    const ByteView b(boot.data(), boot.size());
    // Classified apart from the list, so an entry whose content is not recognised leaves no record
    // behind.
    MbrPartitionRecord probe;
    if (!ClassifyForeignEntry(b, ok, probe)) return false;
    MbrPartitionRecord* r = out_.Append();
    *r = probe;
    r->Next = nullptr;
    r->StartSector = start;
    r->EndSector = end;
    r->PartitionScheme = 3;
    // Named as the volume names itself, where its boot sector or $Volume does.
    const std::string label = probe.FsClass == kClassFat ? BootSectorLabel(b) : std::string();
    const QString ntfsName = probe.FsClass == kClassNtfs ? ReadNtfsVolumeName(disk_, start, b) : QString();
    if (!label.empty()) r->SetNameLatin1(label);
    else if (!ntfsName.isEmpty() && ntfsName != QLatin1String("Untitled-NT")) r->SetName(ntfsName.toStdU16String());
    else r->SetNameLatin1("Drive " + std::to_string(driveNumber_));
    // Advances even when the volume's own name was used, so a later "Drive n" reflects the records
    // made before it.
    ++driveNumber_;
    return true;
}
