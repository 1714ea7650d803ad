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
        if (status != 0x00 && status != 0x80) return false;
    }
    for (const MbrEntry& e : ParseMbrTable(s)) {
        if (e.Type == 0) continue;
        uint64_t end = uint64_t(e.Start) + e.Count;
        if (e.Start < 1 || e.Count == 0 || (diskSectors && end > diskSectors)) return false;
        for (const Range& r : used)
            if (e.Start < r.End && r.Start < end) return false;
        used.push_back({e.Start, end});
    }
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
    case 0x05: case 0x0F: return MbrEntryKind::Extended;
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E: return MbrEntryKind::Fat;
    case 0x07: case 0x42: case 0x86: case 0x87: return MbrEntryKind::NtfsGroup;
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
        r.PartitionType = 3;
        return;
    }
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
    r.FsClass = kClassFat;
    r.PartitionType = entryType;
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
    tablesRead_.insert(sector);
    ByteView table(buf.data(), buf.size());

    bool recognised = false;
    for (const MbrEntry& e : ParseMbrTable(table)) {
        MbrEntryKind kind = ClassifyMbrType(e.Type);
        if (kind == MbrEntryKind::Other) continue;
        recognised = true;
        if (kind == MbrEntryKind::Extended) {
            uint64_t ebr;
            if (firstExtendedBase_ == 0) {
                firstExtendedBase_ = e.Start;
                ebr = extendedBase_ + e.Start;
            } else {
                // Links of the chain count from the outermost extended partition.
                ebr = firstExtendedBase_ + e.Start;
            }
            if (tablesRead_.count(ebr) || depth_ >= kMaxEbrChain) continue;
            const uint64_t saved = extendedBase_;
            extendedBase_ = ebr;
            ++depth_;
            Read(ebr);
            --depth_;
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
        const bool ok = ReadVolumeBootSector(disk_, r->StartSector,
                                             r->EndSector > r->StartSector ? r->EndSector - 1 : r->StartSector, unit,
                                             boot);
        const ByteView b(boot.data(), boot.size());
        if (kind == MbrEntryKind::Fat) ClassifyFatEntry(b, ok, e.Type, *r);
        else ClassifyNtfsGroup(b, ok, e.Type, *r);
    }
    return recognised;
}
