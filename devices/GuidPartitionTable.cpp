/*
 * Turns a disk's GUID partition table into partition records. ReadGuidPartitionTable looks for a
 * copy whose header and array checksums hold, the primary first and then the one at the disk's
 * last sector. WalkGptEntries reduces the array to the entries worth a record, and
 * AppendGptPartitions classifies each by type GUID and by the partition's own sectors. A GptScan
 * carries the result between the stages; its From stays None when no copy passed, which differs
 * from a sound table whose entries start no walk.
 */
#include "devices/GuidPartitionTable.h"
#include "devices/BackupBootSector.h"

#include "devices/BootSector.h"
#include "devices/DriveRecord.h"
#include "devices/PartitionRecord.h"
#include "devices/SectorReader.h"
#include "platform/SourceHandle.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

const std::array<uint8_t, 16> kGptTypeEfiSystem = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                                   0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
const std::array<uint8_t, 16> kGptTypeBasicData = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                   0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
const std::array<uint8_t, 16> kGptTypeHfsPlus = {0x00, 0x53, 0x46, 0x48, 0x00, 0x00, 0xAA, 0x11,
                                                 0xAA, 0x11, 0x00, 0x30, 0x65, 0x43, 0xEC, 0xAC};
const std::array<uint8_t, 16> kGptTypeCoreStorage = {0x72, 0x6F, 0x74, 0x53, 0x67, 0x61, 0xAA, 0x11,
                                                     0xAA, 0x11, 0x00, 0x30, 0x65, 0x43, 0xEC, 0xAC};

namespace {

constexpr uint64_t kEntryBytes = 128;

// Only the first half of the GUID counts here, so types that differ in their last eight bytes
// alone compare equal.
bool SameFirst8(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b)
{
    return std::equal(a.begin(), a.begin() + 8, b.begin());
}

std::array<uint8_t, 16> TypeAt(ByteView e)
{
    std::array<uint8_t, 16> t{};
    for (size_t i = 0; i < 16; ++i) t[i] = e.u8(i);
    return t;
}

bool AllZero(const std::array<uint8_t, 16>& t)
{
    return std::all_of(t.begin(), t.end(), [](uint8_t b) { return b == 0; });
}

// Reads the HFS+ or HFSX signature at byte 1,024 of a partition.
// Returns 0 unreadable, 1 "H+", 2 "HX", 3 anything else.
int ProbeHfsSignature(Source& disk, uint64_t firstLba)
{
    uint64_t unit = UnitOf(&disk);
    uint64_t off;
    // The LBA comes straight from the table; a product that wrapped would probe an unrelated place
    // on the disk, so it counts as unreadable.
    if (__builtin_mul_overflow(firstLba, unit, &off) || __builtin_add_overflow(off, uint64_t(1024), &off)) return 0;
    uint8_t hdr[512] = {};
    // A short read is accepted: the buffer starts zeroed, so bytes that did not arrive match no
    // signature.
    if (disk.ReadAt(off, hdr, sizeof hdr) <= 0) return 0;
    ByteView h(hdr, sizeof hdr);
    if (h.equals(0, "H+")) return 1;
    if (h.equals(0, "HX")) return 2;
    return 3;
}

}  // namespace

bool HasGptHeader(ByteView s, uint32_t sectorSize) { return s.equals(sectorSize, "EFI PART"); }

GptHeader ParseGptHeader(ByteView sector, uint64_t lba, uint32_t ss)
{
    GptHeader h;
    const uint64_t unit = ss ? ss : 512;
    uint32_t size = sector.le32(12);
    // 92 bytes reach just past the array checksum at offset 88, the last field used below. The
    // upper bounds keep the checksum copy inside the sector. Early returns may leave fields
    // filled, so callers must look at Valid first.
    if (!sector.equals(0, "EFI PART") || size < 92 || size > unit || !sector.has(0, size)) return h;
    // The checksum is taken over the header with its own field zeroed.
    std::vector<uint8_t> copy(sector.data(), sector.data() + size);
    std::memset(copy.data() + 16, 0, 4);
    if (crc32(crc32(0L, Z_NULL, 0), copy.data(), size) != sector.le32(16)) return h;

    h.MyLba = sector.le64(24);
    h.EntriesLba = sector.le64(72);
    h.EntryCount = sector.le32(80);
    h.EntrySize = sector.le32(84);
    h.EntriesCrc = sector.le32(88);
    // A header is good only at the place it names: a primary header copied to the end of the disk
    // still says 1 and is refused there.
    if (h.MyLba != lba || h.EntryCount == 0) return h;
    if (h.EntrySize < kEntryBytes || h.EntrySize > 4096 || (h.EntrySize & (h.EntrySize - 1)) != 0) return h;
    const uint64_t bytes = h.ArrayBytes();
    if (bytes > kMaxGptArrayBytes) return h;
    // The array must not hold the header itself.
    const uint64_t arraySectors = (bytes + unit - 1) / unit;
    // Keeps both the array's end LBA and its byte offset within 64 bits, which the range test
    // below and the later disk read rely on. 128 entries of 128 bytes are 16,384 bytes, or 32
    // sectors of 512.
    if (h.EntriesLba > UINT64_MAX / unit - arraySectors) return h;
    if (lba >= h.EntriesLba && lba < h.EntriesLba + arraySectors) return h;
    h.Valid = true;
    return h;
}

bool GptArrayMatches(const GptHeader& h, ByteView array)
{
    const uint64_t bytes = h.ArrayBytes();
    // Valid also bounds the size to kMaxGptArrayBytes, so the narrowing cast below loses nothing.
    if (!h.Valid || !array.has(0, bytes)) return false;
    return crc32(crc32(0L, Z_NULL, 0), array.data(), static_cast<uInt>(bytes)) == h.EntriesCrc;
}

GptScan WalkGptEntries(ByteView array, uint64_t stride, uint64_t count)
{
    GptScan scan;
    if (stride < kEntryBytes) return scan;
    // Only whole entries present in the array are walked: 1,024 bytes at stride 128 give 8, even
    // when count says 128.
    const uint64_t limit = std::min<uint64_t>(count, array.size() / stride);
    if (limit == 0) return scan;

    auto entryAt = [&](uint64_t k) { return array.sub(k * stride, kEntryBytes); };
    std::array<uint8_t, 16> first = TypeAt(entryAt(0));
    uint64_t k = 0;
    // The first entry alone decides whether and where the walk starts. The EFI partition itself
    // gets no record, as k moves past it.
    if (first == kGptTypeEfiSystem) {
        scan.Walk = GptWalk::AfterEfi;
        k = 1;
    } else if (SameFirst8(first, kGptTypeBasicData) || SameFirst8(first, kGptTypeHfsPlus)) {
        scan.Walk = GptWalk::FromFirst;
    } else {
        return scan;
    }

    for (; k < limit; ++k) {
        ByteView e = entryAt(k);
        std::array<uint8_t, 16> type = TypeAt(e);
        if (scan.Walk == GptWalk::AfterEfi && AllZero(type)) {
            if (e.le16(16) == 0) break;  // no unique GUID either: the end of the table
            continue;
        }
        // Ends either walk on the first two type bytes. The HFS+ type also begins with a zero byte
        // but passes, since its first two bytes read as 0x5300.
        if (e.le16(0) == 0) break;

        GptEntry g;
        g.Type = type;
        g.FirstLba = e.le64(32);
        g.LastLba = e.le64(40);
        std::string text;
        for (size_t i = 0; i < g.Name.size(); ++i) {
            g.Name[i] = static_cast<char16_t>(e.le16(56 + 2 * i));
        }
        for (char16_t u : g.Name) {
            if (!u) break;
            // The narrowed text serves only the prefix test below; the record's name is made from
            // the full UTF-16 units in g.Name.
            text.push_back(static_cast<char>(u & 0xFF));
        }
        if (text.starts_with("Booter")) continue;
        if (g.LastLba < g.FirstLba) continue;  // an entry that ends before it starts
        scan.Entries.push_back(g);
    }
    return scan;
}

GptScan ParseGptTable(ByteView headerSector, uint64_t lba, ByteView array, uint32_t ss)
{
    GptHeader h = ParseGptHeader(headerSector, lba, ss);
    if (!GptArrayMatches(h, array)) return {};
    GptScan scan = WalkGptEntries(array, h.EntrySize, h.EntryCount);
    scan.From = lba == 1 ? GptCopy::Primary : GptCopy::Backup;
    return scan;
}

GptScan ReadGuidPartitionTable(Source& disk, ByteView first, uint32_t ss, uint64_t diskSectors)
{
    const uint64_t unit = ss ? ss : 512;
    // Declared outside the lambda because the views it returns point into this buffer. The
    // backup's array overwrites the primary's, which is no longer needed by then.
    std::vector<uint8_t> array;
    // The array of a valid header, from the sectors already read or else from the disk.
    auto arrayOf = [&](const GptHeader& h) -> ByteView {
        if (!h.Valid) return {};
        ByteView inFirst = first.sub(h.EntriesLba * unit, h.ArrayBytes());
        if (!inFirst.empty()) return inFirst;
        array.assign(h.ArrayBytes(), 0);
        // A short read yields an empty view, which GptArrayMatches then refuses.
        if (disk.ReadAt(h.EntriesLba * unit, array.data(), array.size()) != int64_t(array.size())) return {};
        return ByteView(array.data(), array.size());
    };

    ByteView primary = first.sub(unit, unit);
    // The header is parsed twice: here to locate its array, then inside ParseGptTable to check the
    // two together.
    GptScan scan = ParseGptTable(primary, 1, arrayOf(ParseGptHeader(primary, 1, ss)), ss);
    // From decides, not Walk: a sound primary whose first entry starts no walk is still the
    // answer, and the backup is not consulted. Under three sectors there is no room for a separate
    // backup header.
    if (scan.From != GptCopy::None || diskSectors < 3) return scan;

    // The primary copy fails: the backup header is the disk's last sector.
    const uint64_t last = diskSectors - 1;
    if (last > UINT64_MAX / unit) return scan;
    std::vector<uint8_t> backup(unit, 0);
    if (disk.ReadAt(last * unit, backup.data(), backup.size()) != int64_t(backup.size())) return scan;
    ByteView b(backup.data(), backup.size());
    return ParseGptTable(b, last, arrayOf(ParseGptHeader(b, last, ss)), ss);
}

void AppendGptPartitions(Source& disk, const GptScan& scan, PartitionList& out, bool unknownTypeIsHfsPlus)
{
    const uint32_t unit = UnitOf(&disk);
    for (const GptEntry& g : scan.Entries) {
        MbrPartitionRecord* r = out.Append();
        r->StartSector = g.FirstLba;
        // LastLba is inclusive and EndSector is not: a last LBA of 409,639 gives 409,640. The
        // maximum stays as it is, since adding one would wrap to 0.
        r->EndSector = g.LastLba == UINT64_MAX ? UINT64_MAX : g.LastLba + 1;
        r->SetName(std::u16string_view(g.Name.data(), g.Name.size()));
        r->PartitionScheme = 2;
        r->PartitionType = 0;
        if (SameFirst8(g.Type, kGptTypeHfsPlus)) {
            int sig = ProbeHfsSignature(disk, g.FirstLba);
            // A readable header without a known signature stays HFS+ on the word of the type GUID;
            // only a failed read makes it unknown.
            r->FsClass = sig == 0 ? kClassUnknown : sig == 2 ? kClassHfsx : kClassHfsPlus;
        } else if (SameFirst8(g.Type, kGptTypeBasicData)) {
            std::vector<uint8_t> boot;
            if (!ReadVolumeBootSector(disk, g.FirstLba, g.LastLba, unit, boot)) {
                r->FsClass = kClassUnknown;
                // The record is already in the list, so an unreadable partition stays listed, with
                // its range and name but no class.
                continue;
            }
            ByteView b(boot.data(), boot.size());
            // FAT is the fallback for basic data: it stands whenever the boot sector is neither
            // exFAT nor NTFS.
            r->FsClass = kClassFat;
            if (IsExFatBootSector(b)) r->FsClass = kClassExFat;
            else if (IsNtfsBootSector(b)) r->FsClass = kClassNtfs;
            else {
                r->PartitionType = FatTypeFromJump(b);
                r->FatWidth = FatWidthOf(RecogniseBootSector(b));
            }
        } else {
            // Other types (Linux, reserved, Apple boot or RAID...) are named by
            // their own volume header when it is HFS+ or HFSX, else left blank.
            int sig = ProbeHfsSignature(disk, g.FirstLba);
            // Unlike the HFS+ branch, a failed probe is treated like a missing signature here, so
            // unknownTypeIsHfsPlus covers both.
            r->FsClass = sig == 1               ? kClassHfsPlus
                         : sig == 2             ? kClassHfsx
                         : unknownTypeIsHfsPlus ? kClassHfsPlus
                                                : kClassUnknown;
        }
    }
}
