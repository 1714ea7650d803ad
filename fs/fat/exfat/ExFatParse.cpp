/*
 * Decodes exFAT boot regions and directory entry sets from bytes already in memory. A boot sector
 * passes only if its signature, shifts and layout agree, so that cluster arithmetic built on it
 * stays inside the volume; the checksum over the whole region is a separate test. An entry set is
 * a file entry, a stream entry and name entries of 32 bytes each, and one parser takes live and
 * deleted sets. Both parsers fill their output as they go, so after a false return it must not be
 * used.
 */
#include "fs/fat/exfat/ExFatParse.h"

bool ParseExFatBootSector(ByteView s, uint32_t sectorSize, uint64_t volumeSectors, ExFatBoot& out)
{
    out = ExFatBoot();
    if (s.size() < 512 || !s.equals(3, "EXFAT   ") || s.le16(510) != 0xAA55) return false;
    // Bytes 11..63 must be zero: that keeps a FAT boot sector from passing.
    for (unsigned i = 11; i < 64; ++i)
        if (s.u8(i) != 0) return false;
    const unsigned bytesShift = s.u8(108), clusterShift = s.u8(109);
    // Caps a cluster at 2^25 bytes: with 512-byte sectors (shift 9) the cluster shift may reach
    // 16. The range test on bytesShift comes first, which keeps the unsigned subtraction from
    // wrapping.
    if (bytesShift < 9 || bytesShift > 12 || clusterShift > 25 - bytesShift) return false;
    out.SectorSize = 1u << bytesShift;
    if (sectorSize != 0 && out.SectorSize != sectorSize) return false;
    out.SectorsPerCluster = 1u << clusterShift;
    out.VolumeLength = s.le64(72);
    out.FatOffset = s.le32(80);
    out.FatLength = s.le32(84);
    out.ClusterHeapOffset = s.le32(88);
    out.ClusterCount = s.le32(92);
    out.RootCluster = s.le32(96);
    const uint64_t len = out.VolumeLength;
    // The cap keeps the highest cluster number, ClusterCount + 1, below the table's bad-cluster
    // mark 0xFFFFFFF7.
    if (len == 0 || out.ClusterCount == 0 || out.ClusterCount > 0xFFFFFFF5u) return false;
    if (volumeSectors != 0 && len > volumeSectors) return false;
    // The FAT after the boot regions, the heap after the FAT, both inside the volume.
    if (out.FatOffset < 24 || out.FatLength == 0) return false;
    if (uint64_t(out.FatOffset) + out.FatLength > len) return false;
    // Entries take 4 bytes and the first two belong to no cluster: 1000 clusters need 1002
    // entries, or 4008 bytes, which 8 sectors of 512 hold.
    if (uint64_t(out.FatLength) * out.SectorSize / 4 < uint64_t(out.ClusterCount) + 2) return false;
    if (out.ClusterHeapOffset < uint64_t(out.FatOffset) + out.FatLength) return false;
    const uint64_t heapSectors = uint64_t(out.ClusterCount) * out.SectorsPerCluster;
    if (out.ClusterHeapOffset > len || heapSectors > len - out.ClusterHeapOffset) return false;
    if (out.RootCluster < 2 || out.RootCluster > uint64_t(out.ClusterCount) + 1) return false;
    return true;
}

uint32_t ExFatBootChecksum(ByteView region, uint32_t sectorSize)
{
    const uint64_t n = uint64_t(sectorSize) * 11;
    if (!region.has(0, n)) return 0;
    uint32_t sum = 0;
    for (uint64_t i = 0; i < n; ++i) {
        // The volume flags and the percent-in-use byte change while the volume is mounted, so the
        // checksum leaves them out.
        if (i == 106 || i == 107 || i == 112) continue;
        // Rotates right by one bit, then adds the byte: sum 3 and byte 5 give 0x80000006.
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region.u8(i);
    }
    return sum;
}

bool ExFatBootChecksumMatches(ByteView region, uint32_t sectorSize)
{
    if (sectorSize < 512 || !region.has(0, uint64_t(sectorSize) * 12)) return false;
    const uint32_t sum = ExFatBootChecksum(region, sectorSize);
    const uint64_t base = uint64_t(sectorSize) * 11;
    for (uint64_t off = 0; off < sectorSize; off += 4)
        if (region.le32(base + off) != sum) return false;
    return true;
}

bool ParseExFatEntrySet(ByteView dir, size_t off, ExFatEntrySet& out)
{
    const ByteView file = dir.sub(off, 32);
    if (file.empty()) return false;
    const uint8_t type = file.u8(0);
    // Most offsets a search tries hold no file entry: out is left alone there.
    if (type != kExFatFileEntry && type != kExFatDeletedFileEntry) return false;
    out = ExFatEntrySet();
    out.Deleted = type == kExFatDeletedFileEntry;
    const unsigned secondaries = file.u8(1);
    if (secondaries < 2 || secondaries > kExFatMaxSecondaries) return false;
    out.Attributes = file.u8(4);
    out.CreateTime = file.le32(8);
    out.ModifyTime = file.le32(12);
    out.CreateTenMs = file.u8(20);
    out.ModifyTenMs = file.u8(21);
    out.CreateUtcOffset = file.u8(22);
    out.ModifyUtcOffset = file.u8(23);

    // A live set is made of live entries; a deleted one had its in-use bits
    // cleared, though a tool may have left some set.
    auto typeOf = [&](uint8_t t, uint8_t wanted) { return t == wanted || (out.Deleted && t == (wanted & 0x7F)); };
    const ByteView stream = dir.sub(off + 32, 32);
    if (stream.empty() || !typeOf(stream.u8(0), kExFatStreamEntry)) return false;
    out.NoFatChain = (stream.u8(1) & 0x02) != 0;
    const unsigned nameLength = stream.u8(3);
    if (nameLength == 0) return false;
    // Rounds up to 15 characters per entry: 15 need one entry, 16 need two. The stream entry takes
    // one secondary, hence the minus one below.
    const unsigned nameEntries = (nameLength + 14) / 15;
    if (nameEntries > secondaries - 1) return false;
    out.ValidDataLength = stream.le64(8);
    out.FirstCluster = stream.le32(20);
    out.DataLength = stream.le64(24);
    if (out.ValidDataLength > out.DataLength) out.ValidDataLength = out.DataLength;

    unsigned copied = 0;
    for (unsigned e = 0; e < nameEntries; ++e) {
        const ByteView name = dir.sub(off + 64 + size_t(e) * 32, 32);
        if (name.empty() || !typeOf(name.u8(0), kExFatNameEntry)) return false;
        for (unsigned c = 0; c < 15 && copied < nameLength; ++c) {
            const char16_t unit = char16_t(name.le16(2 + c * 2));
            if (unit == 0) {
                // A zero unit ends the name early; the outer loop still runs, so the remaining
                // name entries must have the right type too.
                copied = nameLength;
                break;
            }
            out.Name[out.NameLength++] = unit;
            ++copied;
        }
    }
    if (out.NameLength == 0) return false;
    // Further secondaries (vendor extensions) belong to the set if they are there.
    size_t count = 2 + nameEntries;
    // The count includes the file entry, hence the plus one. A missing or foreign extra ends the
    // set without rejecting it, so EntryCount can be lower than the file entry declares.
    while (count < size_t(secondaries) + 1) {
        const ByteView extra = dir.sub(off + count * 32, 32);
        const uint8_t t = extra.u8(0);
        if (extra.empty() || (t & 0x40) == 0 || (!out.Deleted && (t & kExFatInUse) == 0)) break;
        ++count;
    }
    out.EntryCount = count;
    return true;
}
