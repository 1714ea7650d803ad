/*
 * Recognises FAT, NTFS and exFAT boot sectors and derives the volume's type, extent and label from
 * them. RecogniseBootSector picks a checker by the name at byte 3, and
 * ParseUnpartitionedBootSector builds on its answer, converting sizes to the caller's sector size.
 * A second group of functions finds the NTFS volume name: it locates a file record from boot
 * sector values, restores its sector ends and walks its attributes. Fields come from the disk, so
 * sums that could wrap are checked and implausible sizes are refused or replaced.
 */
#include "devices/BootSector.h"

#include "devices/DriveRecord.h"
#include "devices/PartitionRecord.h"
#include "devices/SectorReader.h"
#include "platform/SourceHandle.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

bool ContainsNoCase(std::string_view hay, std::string_view needle)
{
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char a, char b) {
        // The casts matter: toupper is undefined for negative values, which a plain char can hold.
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
    return it != hay.end();
}

std::string Latin1Field(ByteView b, uint64_t off, uint64_t len)
{
    std::string s;
    for (uint64_t i = 0; i < len; ++i) {
        uint8_t c = b.u8(off + i);
        if (!b.has(off + i, 1) || c == 0) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

std::string TrimBlanks(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The total sector count of a FAT12/16 boot sector: the 16-bit count when
// set, else the 32-bit one.
uint64_t FatTotalSectors(ByteView b)
{
    uint16_t small = b.le16(19);
    return small ? small : b.le32(32);
}

}  // namespace

// These two look only at the start of the name. RecogniseBootSector also wants the padding, the
// jump and plausible sizes.
bool IsExFatBootSector(ByteView boot) { return boot.equals(3, "EXFAT"); }
bool IsNtfsBootSector(ByteView boot) { return boot.equals(3, "NTFS"); }

uint16_t NtfsSectorsPerCluster(ByteView boot)
{
    uint8_t v = boot.u8(13);
    if (v <= 0x80) return v;
    // Values above 0x80 are negative powers of two: 0xF4 gives 256 - 244 = 12, so 4096 sectors. A
    // shift over 15 would not fit the result and gives 0.
    unsigned shift = 256u - v;
    return shift <= 15 ? static_cast<uint16_t>(1u << shift) : 0;
}

// Counted from the start of the volume in the volume's own sector size, not the disk's. Cluster
// 786432 at 8 sectors each is sector 6291456; a product that overflows gives 0.
uint64_t NtfsMftStartSector(ByteView boot)
{
    uint64_t cluster = boot.le64(48);
    uint64_t spc = NtfsSectorsPerCluster(boot);
    uint64_t product = 0;
    if (__builtin_mul_overflow(cluster, spc, &product)) return 0;
    return product;
}

uint8_t FatTypeFromJump(ByteView boot)
{
    uint8_t disp = boot.u8(1);
    if (disp < 6) return 0;
    std::string text;
    // The type text ends 8 bytes before the jump's target, which is displacement + 2. A
    // displacement of 0x58 reads bytes 82 to 87, where FAT32 keeps its name, and 0x3C reads 54 to
    // 59 for FAT16. Below 6 the offset would wrap, hence the test above.
    for (uint64_t i = 0; i < 6; ++i) text.push_back(static_cast<char>(boot.u8(disp - 6u + i)));
    if (ContainsNoCase(text, "FAT32")) return 0x0B;
    if (ContainsNoCase(text, "FAT16")) return 0x04;
    return 0;
}

namespace {

// lo must be at least 1, because 0 would pass the bit test.
bool PowerOfTwoIn(uint64_t v, uint64_t lo, uint64_t hi) { return v >= lo && v <= hi && (v & (v - 1)) == 0; }

bool OpensWithJump(ByteView b) { return b.u8(0) == 0xEB || b.u8(0) == 0xE9; }

bool AllZero(ByteView b, uint64_t off, uint64_t len)
{
    for (uint64_t i = 0; i < len; ++i)
        if (!b.has(off + i, 1) || b.u8(off + i) != 0) return false;
    return true;
}

BootSectorKind RecogniseExFat(ByteView b)
{
    // The BIOS parameter block of FAT is zero on exFAT.
    unsigned bpsShift = b.u8(108), spcShift = b.u8(109), fats = b.u8(110);
    // Checks bytes 11 to 63, sectors of 512 to 4096 bytes and clusters of at most 32 MB (shift
    // 25).
    if (!AllZero(b, 11, 53) || bpsShift < 9 || bpsShift > 12 || bpsShift + spcShift > 25) return BootSectorKind::None;
    if (fats < 1 || fats > 2 || b.le64(72) == 0) return BootSectorKind::None;
    return BootSectorKind::ExFat;
}

BootSectorKind RecogniseNtfs(ByteView b)
{
    uint64_t bps = b.le16(11);
    uint64_t spc = NtfsSectorsPerCluster(b);
    // Limits clusters to 2 MB. This also refuses the 0 that NtfsSectorsPerCluster gives for a bad
    // value.
    if (!PowerOfTwoIn(bps, 512, 4096) || !PowerOfTwoIn(spc, 1, 4096) || bps * spc > (uint64_t(2) << 20))
        return BootSectorKind::None;
    return b.le64(40) ? BootSectorKind::Ntfs : BootSectorKind::None;
}

BootSectorKind RecogniseFat(ByteView b)
{
    uint64_t bps = b.le16(11), spc = b.u8(13), reserved = b.le16(14), fats = b.u8(16), media = b.u8(21);
    if (!PowerOfTwoIn(bps, 512, 4096) || !PowerOfTwoIn(spc, 1, 128) || reserved < 1 || fats < 1 || fats > 2)
        return BootSectorKind::None;
    if (media != 0xF0 && media < 0xF8) return BootSectorKind::None;
    uint64_t total = FatTotalSectors(b);
    uint64_t fatSize = b.le16(22) ? b.le16(22) : b.le32(36);
    uint64_t rootEntries = b.le16(17);
    // Sectors before the data area, with the root directory rounded up. A 1.44 MB floppy has 1 + 2
    // * 9 + 14 = 33.
    uint64_t meta = reserved + fats * fatSize + (rootEntries * 32 + bps - 1) / bps;
    // Keeps total - meta below from wrapping.
    if (total == 0 || fatSize == 0 || meta >= total) return BootSectorKind::None;
    // A zero 16-bit table size marks FAT32, whose root directory is an ordinary cluster chain, so
    // its fixed root entry count must be 0.
    if (b.le16(22) == 0) return rootEntries == 0 ? BootSectorKind::Fat32 : BootSectorKind::None;
    // The cluster count alone separates FAT12 from FAT16: the floppy's 2880 - 33 = 2847 clusters
    // make it FAT12.
    return (total - meta) / spc < 4085 ? BootSectorKind::Fat12 : BootSectorKind::Fat16;
}

// count sectors of from bytes as sectors of to bytes, saturating.
uint64_t ConvertSectors(uint64_t count, uint64_t from, uint64_t to)
{
    if (from == to || to == 0) return count;
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, from, &bytes)) return UINT64_MAX;
    // Rounds down to whole target sectors: 1000 sectors of 4096 bytes are 8000 of 512.
    return bytes / to;
}

}  // namespace

// FAT comes last because its check reads no name. A sector named exFAT or NTFS that fails its own
// check is not tried as FAT.
BootSectorKind RecogniseBootSector(ByteView b)
{
    if (!OpensWithJump(b)) return BootSectorKind::None;
    if (b.equals(3, "EXFAT   ")) return RecogniseExFat(b);
    if (b.equals(3, "NTFS    ")) return RecogniseNtfs(b);
    return RecogniseFat(b);
}

bool ExFatGeometryFits(ByteView s)
{
    // Offsets: 72 volume length, 80 table offset, 84 table length, 88 heap
    // offset, 92 cluster count (sectors, clusters of 2^byte 109 sectors).
    const uint64_t length = s.le64(72), fatOffset = s.le32(80), fatLength = s.le32(84);
    const uint64_t heap = s.le32(88), clusters = s.le32(92);
    const unsigned shift = s.u8(109);
    // The sums are 64-bit, so 32-bit fields cannot wrap them, and the shift limit keeps the one
    // below defined.
    if (shift > 25 || fatOffset < 24 || fatLength == 0 || fatOffset + fatLength > length) return false;
    if (heap < fatOffset + fatLength || heap > length) return false;
    // heap is at most length by now, so the difference cannot wrap. Length 1,000,000, heap 4096
    // and shift 6 leave room for 15561 clusters.
    return clusters <= (length - heap) >> shift;
}

uint8_t FatWidthOf(BootSectorKind kind)
{
    switch (kind) {
    case BootSectorKind::Fat12: return 12;
    case BootSectorKind::Fat16: return 16;
    case BootSectorKind::Fat32: return 32;
    default: return 0;
    }
}

// EndSector is a count in sectorSize units from the volume's start, or 0 when the exFAT layout
// does not fit. Found stays unset for an unrecognised sector.
UnpartitionedVolume ParseUnpartitionedBootSector(ByteView s, uint32_t sectorSize)
{
    UnpartitionedVolume v;
    v.Kind = RecogniseBootSector(s);
    const uint64_t ss = sectorSize ? sectorSize : 512;
    const uint64_t bps = s.le16(11);
    switch (v.Kind) {
    case BootSectorKind::None: return v;
    case BootSectorKind::ExFat:
        v.FsClass = kClassExFat;
        // A length that leaves no room for the table and the heap it places
        // is no extent of the volume (EndSector 0: the disk's end).
        v.EndSector = ExFatGeometryFits(s) ? ConvertSectors(s.le64(72), uint64_t(1) << s.u8(108), ss) : 0;
        v.Label = "Untitled-ExFAT";
        break;
    case BootSectorKind::Ntfs: {
        uint64_t total = s.le64(40);
        v.FsClass = kClassNtfs;
        // The NTFS total leaves out the backup boot sector that follows the volume, so one is
        // added unless that would wrap. FillsDiskFromZero relies on this when it compares
        // EndSector with the disk's size.
        v.EndSector = ConvertSectors(total == UINT64_MAX ? total : total + 1, bps, ss);
        v.SectorsPerCluster = NtfsSectorsPerCluster(s);
        v.MftStartSector = NtfsMftStartSector(s);
        v.Ntfs = true;
        break;
    }
    case BootSectorKind::Fat32:
        v.FsClass = kClassFat;
        v.PartitionType = 0x0B;
        v.EndSector = ConvertSectors(FatTotalSectors(s), bps, ss);
        v.Label = TrimBlanks(Latin1Field(s, 71, 11));
        break;
    case BootSectorKind::Fat16:
        v.FsClass = kClassFat;
        v.PartitionType = 4;
        v.EndSector = ConvertSectors(FatTotalSectors(s), bps, ss);
        v.Label = Latin1Field(s, 43, 11);
        break;
    case BootSectorKind::Fat12:
        v.FsClass = kClassFat;
        v.PartitionType = 1;
        v.EndSector = ConvertSectors(FatTotalSectors(s), bps, ss);
        break;
    }
    v.Found = true;
    return v;
}

// NTFS replaces the last two bytes of each 512-byte piece on disk and keeps the real ones in an
// array in the record. This puts them back in place, and leaves the record untouched when it
// returns false.
bool ApplyNtfsFixup(uint8_t* rec, size_t size)
{
    ByteView r(rec, size);
    if (!r.equals(0, "FILE")) return false;
    uint16_t usaOff = r.le16(4);
    uint16_t usaCount = r.le16(6);
    if (usaCount < 1) return false;
    // One entry per 512 bytes of the record, after the update sequence number.
    if (usaCount - 1u > size / 512) return false;
    if (!r.has(usaOff, uint64_t(usaCount) * 2)) return false;
    // Entry 0 is the sequence number itself, so copying starts at 1. With the array at 48, bytes
    // 50 and 51 go to 510 and 511, and 52 and 53 to 1022 and 1023.
    for (uint32_t i = 1; i < usaCount; ++i) {
        size_t pos = size_t(i) * 512 - 2;
        if (pos + 2 > size) break;
        rec[pos] = rec[usaOff + 2 * i];
        rec[pos + 1] = rec[usaOff + 2 * i + 1];
    }
    return true;
}

std::u16string ParseNtfsVolumeName(ByteView rec)
{
    // Offset of the first attribute; each attribute's length then leads to the next.
    uint64_t off = rec.le16(20);
    // Every attribute is at least 24 bytes long, so the cap is never the
    // reason a real record ends early.
    for (uint64_t step = 0; step <= rec.size() + 1; ++step) {
        if (!rec.has(off, 8)) return {};
        uint32_t type = rec.le32(off);
        uint32_t len = rec.le32(off + 4);
        if (type == 0xFFFFFFFFu) return {};
        // A minimum length makes every step move forward. The subtraction cannot wrap, because off
        // was just shown to lie inside the record.
        if (len < 24 || len > rec.size() - off) return {};
        if (type == 0x60) {
            uint64_t bytes = std::min<uint64_t>(len - 24u, 128);
            std::u16string name;
            // The value is read right after a 24-byte attribute header. Lengths are padded to 8
            // bytes: a 5-letter name gives 40, so 8 units are read and the 3 zeros at the end are
            // dropped.
            for (uint64_t i = 0; i + 2 <= bytes; i += 2) name.push_back(static_cast<char16_t>(rec.le16(off + 24 + i)));
            while (!name.empty() && name.back() == 0) name.pop_back();
            return name;
        }
        off += len;
    }
    return {};
}

uint32_t NtfsRecordSize(ByteView boot)
{
    // A negative byte is a power of two in bytes (0xF6 is -10, so 1024), a positive one a number
    // of clusters.
    auto v = static_cast<int8_t>(boot.u8(64));
    uint64_t size = 0;
    if (v < 0) {
        unsigned shift = static_cast<unsigned>(-static_cast<int>(v));
        if (shift < 32) size = uint64_t(1) << shift;
    } else if (v > 0) {
        uint64_t bps = boot.le16(11);
        size = uint64_t(v) * NtfsSectorsPerCluster(boot) * bps;
    }
    // The caller sizes its buffer by this, so anything but a power of two from 512 to 4096 becomes
    // the usual 1024.
    if (size < 512 || size > 4096 || (size & (size - 1)) != 0) return 1024;
    return static_cast<uint32_t>(size);
}

// Gives "Untitled-NT" whenever the name cannot be located, read or parsed, or is empty.
// volumeStart counts in the disk's unit, while the MFT start counts in the volume's sectors, so
// both become bytes before they are added.
QString ReadNtfsVolumeName(Source& disk, uint64_t volumeStart, ByteView boot)
{
    const QString untitled = QStringLiteral("Untitled-NT");
    const uint64_t unit = UnitOf(&disk);
    uint64_t bps = boot.le16(11);
    // An implausible sector size in the boot sector is replaced by the disk's unit.
    if (bps < 256 || bps > 4096 || (bps & (bps - 1)) != 0) bps = unit;
    uint64_t mft = NtfsMftStartSector(boot);
    uint32_t recSize = NtfsRecordSize(boot);
    // Record 3 ($Volume) at its byte offset, whatever the sector size.
    uint64_t base = 0, rel = 0, off = 0;
    if (__builtin_mul_overflow(volumeStart, unit, &base) || __builtin_mul_overflow(mft, bps, &rel) ||
        __builtin_add_overflow(base, rel, &off) || __builtin_add_overflow(off, uint64_t(3) * recSize, &off))
        return untitled;
    std::vector<uint8_t> rec(recSize, 0);
    if (disk.ReadAt(off, rec.data(), rec.size()) <= 0) return untitled;
    // Must run before parsing, since an attribute may span one of the replaced byte pairs.
    ApplyNtfsFixup(rec.data(), rec.size());
    std::u16string name = ParseNtfsVolumeName(ByteView(rec.data(), rec.size()));
    if (name.empty()) return untitled;
    return QString::fromStdU16String(name);
}
