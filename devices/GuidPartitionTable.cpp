#include "devices/GuidPartitionTable.h"

#include "devices/BootSector.h"
#include "devices/DriveRecord.h"
#include "devices/PartitionRecord.h"
#include "devices/SectorReader.h"

#include <algorithm>
#include <cstring>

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
int ProbeHfsSignature(const char16_t* path, uint64_t firstLba)
{
    uint64_t unit = g_sectorSize ? g_sectorSize : 512;
    uint64_t off;
    if (__builtin_mul_overflow(firstLba, unit, &off) || __builtin_add_overflow(off, uint64_t(1024), &off)) return 0;
    uint8_t hdr[512] = {};
    qsizetype n = 0;
    while (n < 128 && path[n]) ++n;
    if (ReadBytesAt(QString::fromUtf16(path, n), off, hdr, sizeof hdr) <= 0) return 0;
    ByteView h(hdr, sizeof hdr);
    if (h.equals(0, "H+")) return 1;
    if (h.equals(0, "HX")) return 2;
    return 3;
}

} // namespace

bool HasGptHeader(ByteView s, uint32_t sectorSize) { return s.equals(sectorSize, "EFI PART"); }

GptScan ParseGptEntries(ByteView s, uint32_t ss)
{
    GptScan scan;
    ByteView header = s.sub(ss, 92);
    if (header.empty() || !header.equals(0, "EFI PART")) return scan;

    // Where the array lies and how it is cut, from the header when it makes sense.
    uint64_t stride = kEntryBytes;
    uint32_t hdrSize = header.le32(84);
    if (hdrSize >= kEntryBytes && hdrSize <= 4096 && (hdrSize & (hdrSize - 1)) == 0) stride = hdrSize;
    uint64_t arrayOff = uint64_t(2) * ss;
    uint64_t lba = header.le64(72);
    if (lba >= 2 && lba <= s.size() / ss && lba * ss < s.size()) arrayOff = lba * ss;
    if (arrayOff >= s.size()) return scan;
    uint64_t fits = (s.size() - arrayOff) / stride;
    uint32_t count = header.le32(80);
    uint64_t limit = count >= 1 ? std::min<uint64_t>(count, fits) : fits;
    if (limit == 0) return scan;

    auto entryAt = [&](uint64_t k) { return s.sub(arrayOff + k * stride, kEntryBytes); };
    std::array<uint8_t, 16> first = TypeAt(entryAt(0));
    uint64_t k = 0;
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
            text.push_back(static_cast<char>(u & 0xFF));
        }
        if (text.starts_with("Booter")) continue;
        if (g.LastLba < g.FirstLba) continue;  // an entry that ends before it starts
        scan.Entries.push_back(g);
    }
    return scan;
}

void AppendGptPartitions(const char16_t* path, const GptScan& scan)
{
    const uint32_t unit = g_sectorSize ? g_sectorSize : 512;
    for (const GptEntry& g : scan.Entries) {
        MbrPartitionRecord* r = AppendMbrPartitionRecord();
        r->StartSector = g.FirstLba;
        r->EndSector = g.LastLba == UINT64_MAX ? UINT64_MAX : g.LastLba + 1;
        r->SetName(std::u16string_view(g.Name.data(), g.Name.size()));
        r->PartitionScheme = 2;
        r->PartitionType = 0;
        if (SameFirst8(g.Type, kGptTypeHfsPlus)) {
            int sig = ProbeHfsSignature(path, g.FirstLba);
            r->FsClass = sig == 0 ? kClassUnknown : sig == 2 ? kClassHfsx : kClassHfsPlus;
        } else if (SameFirst8(g.Type, kGptTypeBasicData)) {
            std::vector<uint8_t> boot(unit, 0);
            if (ReadSectorsByWidePath(path, g.FirstLba, boot.data(), unit) <= 0) {
                r->FsClass = kClassUnknown;
                continue;
            }
            ByteView b(boot.data(), boot.size());
            r->FsClass = kClassFat;
            if (IsExFatBootSector(b)) r->FsClass = kClassExFat;
            else if (IsNtfsBootSector(b)) r->FsClass = kClassNtfs;
            else r->PartitionType = FatTypeFromJump(b);
        } else {
            // Other types (Linux, reserved, Apple boot or RAID...) are named by
            // their own volume header when it is HFS+ or HFSX, else left blank.
            int sig = ProbeHfsSignature(path, g.FirstLba);
            r->FsClass = sig == 1 ? kClassHfsPlus : sig == 2 ? kClassHfsx : kClassUnknown;
        }
    }
}
