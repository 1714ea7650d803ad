/*
 * Decodes the on-disk structures of NTFS from byte views: boot sector, file records with their
 * attributes, run lists, attribute lists and directory index nodes. A record or index block must
 * go through ApplyFixup first, since until then the last two bytes of its strides hold a check
 * value instead of data. ParseAttributes then splits a record into attributes, whose values and
 * run lists feed the other parsers. Bad input is reported through an empty optional, a result code
 * or an ok flag, and the list parsers keep the entries decoded before the damage.
 */
#include "fs/ntfs/NtfsParse.h"

#include <cstring>

namespace ntfs {

namespace {

// Size field of the boot sector at 64 / 68: positive = clusters, negative =
// 2^-n bytes. 0 when it does not give 512..65536 bytes.
uint32_t DecodeClusterOrShift(int8_t v, uint32_t clusterBytes)
{
    // For example -10 gives 1 << 10 = 1024 bytes, and 1 with 4096-byte clusters gives 4096. A zero
    // field leaves bytes at 0 and fails the range test below.
    uint64_t bytes = 0;
    if (v > 0) {
        bytes = uint64_t(uint8_t(v)) * clusterBytes;
    } else if (v < 0) {
        const int shift = -int(v);
        // An int8_t can reach -128, and a 64-bit value must not be shifted by 64 or more.
        if (shift > 31) return 0;
        bytes = uint64_t(1) << shift;
    }
    if (bytes < 512 || bytes > kMaxRecordBytes) return 0;
    if ((bytes & (bytes - 1)) != 0) return 0;
    return uint32_t(bytes);
}

// Gives an empty string when the units do not all fit in the view, so callers that must tell this
// from an empty name check the range first.
std::u16string ReadUtf16(ByteView v, uint64_t off, uint64_t units)
{
    std::u16string s;
    if (!v.has(off, units * 2)) return s;
    s.resize(size_t(units));
    for (uint64_t i = 0; i < units; ++i) s[size_t(i)] = char16_t(v.le16(off + 2 * i));
    return s;
}

}  // namespace

bool IsAcceptedSectorsPerCluster(uint32_t spc) { return spc >= 1 && spc <= 512 && (spc & (spc - 1)) == 0; }

// A result means that the signatures matched, not that the geometry is usable: BytesPerSector is
// passed on as read, even when 0, and a record or block size that could not be decoded is 0.
std::optional<BootSectorInfo> ParseBootSector(ByteView s)
{
    // Signatures first (510-511), then the OEM name at 3.
    if (s.u8(510) != 0x55 || s.u8(511) != 0xAA || !s.has(0, 512)) return std::nullopt;
    if (!s.equals(3, "NTFS")) return std::nullopt;
    BootSectorInfo b;
    b.BytesPerSector = s.le16(11);
    b.SectorsPerCluster = s.u8(13);
    b.TotalSectors = s.le64(40);
    b.MftCluster = s.le64(48);
    b.MftMirrorCluster = s.le64(56);
    // The 512 stands in for a zero sector size in this product only; the stored field stays 0.
    const uint32_t clusterBytes = uint32_t(b.SectorsPerCluster) * (b.BytesPerSector ? b.BytesPerSector : 512);
    b.RecordBytes = DecodeClusterOrShift(int8_t(s.u8(64)), clusterBytes);
    b.IndexBlockBytes = DecodeClusterOrShift(int8_t(s.u8(68)), clusterBytes);
    return b;
}

// Checks the stride ends against the update sequence number, then puts the saved bytes back in
// place. Run it once per buffer as read from disk: after it the stride ends hold data again and
// would normally no longer match.
FixupResult ApplyFixup(uint8_t* data, size_t size, const char* magic)
{
    ByteView v(data, size);
    if (!v.equals(0, magic, 4)) return FixupResult::BadSignature;
    const uint16_t usaOff = v.le16(4);
    const uint16_t usaCount = v.le16(6);
    if (size < kFixupStride || size % kFixupStride != 0) return FixupResult::BadLayout;
    const size_t strides = size / kFixupStride;
    // One USN plus one entry per stride; the array must sit before the first
    // protected pair and be even-aligned.
    if (usaCount < 2 || usaCount - 1u > strides || (usaOff & 1) != 0) return FixupResult::BadLayout;
    if (!v.has(usaOff, uint64_t(usaCount) * 2) || uint64_t(usaOff) + uint64_t(usaCount) * 2 > kFixupStride - 2)
        return FixupResult::BadLayout;
    const uint16_t usn = v.le16(usaOff);
    // All ends are compared before anything is written, so a mismatch leaves the buffer as it was.
    for (uint32_t i = 1; i < usaCount; ++i) {
        const size_t end = size_t(i) * kFixupStride - 2;
        if (v.le16(end) != usn) return FixupResult::Mismatch;
    }
    // Entry 0 is the number itself, so entry i belongs to stride i counted from 1.
    for (uint32_t i = 1; i < usaCount; ++i) {
        const size_t end = size_t(i) * kFixupStride - 2;
        std::memcpy(data + end, data + usaOff + 2 * i, 2);
    }
    return FixupResult::Ok;
}

std::optional<RecordHeader> ParseRecordHeader(ByteView r)
{
    if (!r.equals(0, "FILE") || !r.has(0, 48)) return std::nullopt;
    RecordHeader h;
    h.FirstAttribute = r.le16(20);
    h.Flags = r.le16(22);
    h.BytesInUse = r.le32(24);
    // The low 48 bits are the record number and the top 16 a sequence number: 0x0005000000000019
    // gives record 25.
    h.BaseRecord = r.le64(32) & 0xFFFFFFFFFFFFull;
    if (h.FirstAttribute < 24 || h.FirstAttribute >= r.size()) return std::nullopt;
    return h;
}

// Walks the attributes by their lengths up to the end mark. The flag becomes true only when that
// mark is reached; otherwise the attributes before the break are still returned. The walk is
// bounded by the view and kMaxAttributes, not by BytesInUse.
std::vector<Attribute> ParseAttributes(ByteView r, bool* ok)
{
    std::vector<Attribute> out;
    bool good = false;
    auto hdr = ParseRecordHeader(r);
    if (hdr) {
        uint64_t p = hdr->FirstAttribute;
        for (int n = 0; n < kMaxAttributes; ++n) {
            if (!r.has(p, 4)) break;
            const uint32_t type = r.le32(p);
            if (type == kAttrEnd) {
                good = true;
                break;
            }
            const uint32_t len = r.le32(p + 4);
            // The minimum covers the resident header and also makes p advance on each pass.
            if (len < 24 || !r.has(p, len)) break;
            ByteView a = r.sub(p, len);
            Attribute at;
            at.Type = type;
            at.Offset = uint32_t(p);
            at.Length = len;
            at.NonResident = a.u8(8) != 0;
            at.Flags = a.le16(12);
            const uint8_t nameLen = a.u8(9);
            const uint16_t nameOff = a.le16(10);
            if (nameLen) {
                if (!a.has(nameOff, uint64_t(nameLen) * 2)) break;
                at.Name = ReadUtf16(a, nameOff, nameLen);
            }
            if (!at.NonResident) {
                const uint32_t vlen = a.le32(16);
                const uint16_t voff = a.le16(20);
                if (!a.has(voff, vlen)) break;
                at.Value = a.sub(voff, vlen);
            } else {
                // The non-resident header read below takes 64 bytes, so the run list may not start
                // before that.
                if (len < 64) break;
                at.StartVcn = a.le64(16);
                at.LastVcn = a.le64(24);
                const uint16_t rlOff = a.le16(32);
                at.CompressionUnit = a.le16(34);
                at.AllocatedSize = a.le64(40);
                at.DataSize = a.le64(48);
                at.InitializedSize = a.le64(56);
                if (rlOff < 64 || rlOff > len) break;
                at.RunList = a.from(rlOff);
            }
            out.push_back(std::move(at));
            p += len;
        }
    }
    if (ok) *ok = good;
    return out;
}

std::optional<StandardInfo> ParseStandardInfo(ByteView v)
{
    // The last field read ends at byte 36, so the shorter 48-byte form of this attribute passes
    // too.
    if (!v.has(0, 36)) return std::nullopt;
    StandardInfo s;
    s.Created = v.le64(0);
    s.Modified = v.le64(8);
    s.FileAttributes = v.le32(32);
    return s;
}

std::optional<FileName> ParseFileName(ByteView v)
{
    if (!v.has(0, 66)) return std::nullopt;
    FileName f;
    f.ParentRecord = v.le64(0) & 0xFFFFFFFFFFFFull;
    f.Created = v.le64(8);
    f.Modified = v.le64(16);
    f.AllocatedSize = v.le64(40);
    f.DataSize = v.le64(48);
    f.FileAttributes = v.le32(56);
    const uint8_t len = v.u8(64);
    f.NameSpace = v.u8(65);
    // Without this test a cut-off name would come back as an empty one.
    if (!v.has(66, uint64_t(len) * 2)) return std::nullopt;
    f.Name = ReadUtf16(v, 66, len);
    return f;
}

// Returns the first non-empty name outside the DOS namespace, else the first DOS name, else null.
// With PROGRA~1 (DOS) before Program Files, the second is chosen. The pointer refers into names
// and lasts only as long as that vector is unchanged.
const FileName* PreferredName(const std::vector<FileName>& names)
{
    const FileName* dos = nullptr;
    for (const auto& n : names) {
        if (n.Name.empty()) continue;
        if (n.NameSpace != kNsDos) return &n;
        if (!dos) dos = &n;
    }
    return dos;
}

// Appends to out, so runs decoded before a failure remain there. Bytes 21 10 00 02 give 16
// clusters at 512; 11 08 F0 after them gives 8 clusters at 512 - 16 = 496; a 00 byte ends the
// list.
RunListResult DecodeRunList(ByteView rl, uint64_t firstVcn, uint64_t volumeClusters, std::vector<Run>& out,
                            size_t maxRuns)
{
    uint64_t p = 0;
    uint64_t vcn = firstVcn;
    // Offsets are relative to the previous stored run and start from 0 in each call, so every
    // attribute's list needs its own call, with firstVcn placing it in the file.
    int64_t lcn = 0;
    size_t decoded = 0;
    for (;;) {
        if (!rl.has(p, 1)) return RunListResult::Truncated;
        const uint8_t h = rl.u8(p);
        if (h == 0) return RunListResult::Ok;
        const unsigned lenSize = h & 0x0F;
        const unsigned offSize = h >> 4;
        if (lenSize == 0 || lenSize > 8 || offSize > 8) return RunListResult::BadHeader;
        if (!rl.has(p + 1, lenSize + offSize)) return RunListResult::Truncated;
        // Tested after the end byte, so a list of exactly maxRuns runs is still Ok. Runs already
        // in out do not count.
        if (decoded >= maxRuns) return RunListResult::TooMany;
        const uint64_t length = rl.le(p + 1, lenSize);
        // A length field is unsigned in practice, but a set top bit means a
        // damaged list (no volume has 2^63 clusters).
        if (length == 0 || (length >> 62) != 0) return RunListResult::BadHeader;
        Run r;
        r.Vcn = vcn;
        r.Length = length;
        // No offset field means a hole. lcn stays put, so the next offset counts from the last
        // stored run.
        if (offSize == 0) {
            r.Sparse = true;
        } else {
            uint64_t raw = rl.le(p + 1 + lenSize, offSize);
            if (offSize < 8 && (raw & (uint64_t(1) << (offSize * 8 - 1))))
                raw |= ~uint64_t(0) << (offSize * 8);  // sign-extend
            const int64_t delta = int64_t(raw);
            int64_t next = 0;
            if (__builtin_add_overflow(lcn, delta, &next)) return RunListResult::Overflow;
            lcn = next;
            if (lcn < 0) return RunListResult::PastVolume;
            r.Lcn = uint64_t(lcn);
            // Subtracting avoids overflow in Lcn + Length: of 1000 clusters, a run at 990 may have
            // 10 but not 11.
            if (r.Lcn >= volumeClusters || r.Length > volumeClusters - r.Lcn) return RunListResult::PastVolume;
        }
        if (r.Length > UINT64_MAX - vcn) return RunListResult::Overflow;
        vcn += r.Length;
        out.push_back(r);
        ++decoded;
        p += 1 + lenSize + offSize;
    }
}

std::vector<AttributeListEntry> ParseAttributeList(ByteView c)
{
    std::vector<AttributeListEntry> out;
    uint64_t p = 0;
    for (int n = 0; n < kMaxAttributeListEntries && c.has(p, 26); ++n) {
        const uint16_t len = c.le16(p + 4);
        // The fixed part of an entry is 26 bytes; a shorter length would also let the walk stall.
        if (len < 26 || !c.has(p, len)) break;
        ByteView e = c.sub(p, len);
        AttributeListEntry a;
        a.Type = e.le32(0);
        if (a.Type == kAttrEnd) break;
        const uint8_t nameLen = e.u8(6);
        const uint8_t nameOff = e.u8(7);
        a.StartVcn = e.le64(8);
        a.Record = e.le64(16) & 0xFFFFFFFFFFFFull;
        if (nameLen) a.Name = ReadUtf16(e, nameOff, nameLen);
        out.push_back(std::move(a));
        p += len;
    }
    return out;
}

std::optional<IndexEntry> ParseIndexEntry(ByteView v)
{
    if (!v.has(0, 16)) return std::nullopt;
    IndexEntry e;
    e.Record = v.le64(0) & 0xFFFFFFFFFFFFull;
    e.Length = v.le16(8);
    const uint16_t keyLen = v.le16(10);
    e.Flags = v.le32(12);
    if (e.Length < 16 || !v.has(0, e.Length)) return std::nullopt;
    // The last entry only closes the node and carries no file name. For the others the key must
    // fit behind the 16-byte header: a key of 82 bytes needs a length of at least 98.
    if (!e.IsLast()) {
        if (keyLen == 0 || uint32_t(keyLen) + 16 > e.Length) return std::nullopt;
        auto fn = ParseFileName(v.sub(16, keyLen));
        if (!fn) return std::nullopt;
        e.Key = std::move(*fn);
        e.HasKey = true;
    }
    return e;
}

std::vector<IndexEntry> ParseIndexNode(ByteView node, uint32_t headerOffset, bool* ok)
{
    std::vector<IndexEntry> out;
    bool good = false;
    const uint32_t first = node.le32(headerOffset);
    const uint32_t length = node.le32(headerOffset + 4);
    // Both offsets in the node header count from the header itself, so the area starts there and
    // not at the start of the view.
    ByteView area = node.sub(headerOffset, length);
    if (!area.empty() && first >= 16 && first < length) {
        uint64_t p = first;
        for (int n = 0; n < kMaxIndexEntries; ++n) {
            auto e = ParseIndexEntry(area.from(p));
            if (!e) break;
            // Both values are taken before the entry is moved into out.
            const bool last = e->IsLast();
            const uint16_t len = e->Length;
            if (!last) out.push_back(std::move(*e));
            if (last) {
                good = true;
                break;
            }
            p += len;
        }
    }
    if (ok) *ok = good;
    return out;
}

IndexRootInfo ParseIndexRoot(ByteView v)
{
    IndexRootInfo r;
    // The 16 fixed bytes of the root are followed by the 16-byte node header, hence the offset
    // passed below.
    if (!v.has(0, 32)) return r;
    r.IndexedType = v.le32(0);
    r.BlockBytes = v.le32(8);
    r.Entries = ParseIndexNode(v, 16, &r.Ok);
    return r;
}

std::vector<IndexEntry> ParseIndexBlock(ByteView block, bool* ok)
{
    if (!block.equals(0, "INDX")) {
        if (ok) *ok = false;
        return {};
    }
    // In an index block the node header sits at byte 24, after the block's own header.
    return ParseIndexNode(block, 24, ok);
}

}  // namespace ntfs
