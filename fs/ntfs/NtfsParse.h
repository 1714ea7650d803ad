#pragma once
// Pure decoders of NTFS on-disk structures: the boot sector, the update
// sequence of MFT and index records, the attribute walk of a file record,
// run lists, attribute lists and index entries. Nothing here reads a device;
// the reader (NTFileSys) fetches bytes and hands them over, and the tests and
// fuzz targets call these directly.

#include "platform/ByteView.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ntfs {

// Caps on walks whose length comes from disk.
constexpr int kMaxAttributes = 256;    // attributes of one record
constexpr size_t kMaxRuns = 1u << 20;  // runs of one attribute (or one $MFT)
constexpr int kMaxAttributeListEntries = 65536;
constexpr int kMaxIndexEntries = 65536;  // entries of one index node
constexpr uint32_t kMaxRecordBytes = 65536;
constexpr uint32_t kFixupStride = 512;  // NTFS protects every 512 bytes

// Attribute type codes.
enum AttrType : uint32_t {
    kAttrStandardInformation = 0x10,
    kAttrAttributeList = 0x20,
    kAttrFileName = 0x30,
    kAttrData = 0x80,
    kAttrIndexRoot = 0x90,
    kAttrIndexAllocation = 0xA0,
    kAttrBitmap = 0xB0,
    kAttrEnd = 0xFFFFFFFF,
};

// File-name namespaces.
enum NameSpace : uint8_t { kNsPosix = 0, kNsWin32 = 1, kNsDos = 2, kNsWin32AndDos = 3 };

// ---- Boot sector ----

struct BootSectorInfo {
    uint16_t BytesPerSector = 0;
    uint16_t SectorsPerCluster = 0;
    uint64_t TotalSectors = 0;
    uint64_t MftCluster = 0;
    uint64_t MftMirrorCluster = 0;
    uint32_t RecordBytes = 0;      // 0 when the field is unusable
    uint32_t IndexBlockBytes = 0;  // 0 when the field is unusable
};

// Sectors per cluster NTFS can have: powers of two from 1 to 512 (256 and 512
// only through a volume record; the boot byte holds at most 255).
bool IsAcceptedSectorsPerCluster(uint32_t spc);

// A sector with 0x55 0xAA at 510 and "NTFS" at 3; nullopt otherwise. The
// sectors-per-cluster byte (13) is returned as stored; the caller tests it.
// Record and index sizes (offsets 64 and 68: clusters, or 2^-n bytes when
// negative) are decoded when they give 512..65536 bytes.
std::optional<BootSectorInfo> ParseBootSector(ByteView sector);

// ---- Update sequence ----

enum class FixupResult { Ok, BadSignature, BadLayout, Mismatch };

// Checks and applies the update sequence of a multi-sector record in place:
// the array at u16 4 (count at u16 6: one USN plus one entry per 512-byte
// stride) must lie in the header and cover the record; every stride must end
// in the USN, and receives its entry. magic is "FILE" or "INDX". A record
// whose strides do not match is torn or damaged: Mismatch, and the buffer is
// left as it was.
FixupResult ApplyFixup(uint8_t* data, size_t size, const char* magic);

// ---- File records ----

struct RecordHeader {
    uint16_t FirstAttribute = 0;
    uint16_t Flags = 0;  // bit 0 in use, bit 1 directory
    uint32_t BytesInUse = 0;
    uint64_t BaseRecord = 0;  // 0 for a base record; else the record it extends
    bool InUse() const { return (Flags & 1) != 0; }
    bool IsDirectory() const { return (Flags & 2) != 0; }
};

// Header of a record whose fix-up was applied; nullopt without "FILE" or
// with a first attribute outside the record.
std::optional<RecordHeader> ParseRecordHeader(ByteView record);

struct Attribute {
    uint32_t Type = 0;
    uint32_t Offset = 0;  // in the record
    uint32_t Length = 0;
    bool NonResident = false;
    uint16_t Flags = 0;   // 0x0001 compressed, 0x4000 encrypted, 0x8000 sparse
    std::u16string Name;  // attribute name ($I30 of a directory index)
    // Resident.
    ByteView Value;
    // Non-resident.
    uint64_t StartVcn = 0;
    uint64_t LastVcn = 0;
    uint16_t CompressionUnit = 0;
    uint64_t AllocatedSize = 0;
    uint64_t DataSize = 0;
    uint64_t InitializedSize = 0;
    ByteView RunList;
};

// Every attribute of a record, in order. The walk is bounded: each length
// at least 24 and within the bytes left, the end marker 0xFFFFFFFF, at most
// kMaxAttributes. A malformed attribute ends the walk (ok false) with the
// ones before it kept.
std::vector<Attribute> ParseAttributes(ByteView record, bool* ok = nullptr);

// ---- $STANDARD_INFORMATION and $FILE_NAME ----

struct StandardInfo {
    uint64_t Created = 0;
    uint64_t Modified = 0;
    uint32_t FileAttributes = 0;
};
std::optional<StandardInfo> ParseStandardInfo(ByteView value);

struct FileName {
    uint64_t ParentRecord = 0;  // low 48 bits of the reference
    uint64_t Created = 0;
    uint64_t Modified = 0;
    uint64_t AllocatedSize = 0;
    uint64_t DataSize = 0;
    uint32_t FileAttributes = 0;  // 0x10000000: directory
    uint8_t NameSpace = 0;
    std::u16string Name;
    bool IsDirectory() const { return (FileAttributes & 0x10000000u) != 0; }
};
// The content of a $FILE_NAME (also the key of a directory index entry).
std::optional<FileName> ParseFileName(ByteView value);

// The name a record is known by: the first non-DOS $FILE_NAME, else a DOS one.
const FileName* PreferredName(const std::vector<FileName>& names);

// ---- Run lists ----

struct Run {
    uint64_t Vcn = 0;     // first virtual cluster of the run
    uint64_t Length = 0;  // clusters
    uint64_t Lcn = 0;     // first logical cluster; meaningless when sparse
    bool Sparse = false;
    bool operator==(const Run&) const = default;
};

enum class RunListResult { Ok, BadHeader, PastVolume, Overflow, TooMany, Truncated };

// Decodes mapping pairs. Length sizes 1..8, offset sizes 0..8 (0 a sparse
// run), offsets signed and summed in 64 bits with overflow checks; every run
// must lie inside [0, volumeClusters); at most maxRuns runs. firstVcn is the
// attribute's starting VCN. On failure out holds the runs before the fault.
RunListResult DecodeRunList(ByteView runList, uint64_t firstVcn, uint64_t volumeClusters, std::vector<Run>& out,
                            size_t maxRuns = kMaxRuns);

// ---- $ATTRIBUTE_LIST ----

struct AttributeListEntry {
    uint32_t Type = 0;
    uint64_t StartVcn = 0;
    uint64_t Record = 0;  // low 48 bits of the reference
    std::u16string Name;
};
// Entries of an attribute list's content, bounded by its size, an entry
// length of at least 26 and kMaxAttributeListEntries.
std::vector<AttributeListEntry> ParseAttributeList(ByteView content);

// ---- Directory indexes ----

struct IndexEntry {
    uint64_t Record = 0;  // low 48 bits of the file reference
    uint16_t Length = 0;
    uint32_t Flags = 0;  // 1 has sub-node, 2 last entry
    bool HasKey = false;
    FileName Key;
    bool IsLast() const { return (Flags & 2) != 0; }
};
// One entry at the start of view; nullopt when its length is below 16, past
// the view, or its key does not fit.
std::optional<IndexEntry> ParseIndexEntry(ByteView view);

// Entries of an index node (the index header at headerOffset: u32 first entry
// offset and u32 index length, both relative to the header). Stops at the
// last-entry flag, a malformed entry or kMaxIndexEntries; ok false on a
// malformed one.
std::vector<IndexEntry> ParseIndexNode(ByteView node, uint32_t headerOffset, bool* ok = nullptr);

struct IndexRootInfo {
    uint32_t IndexedType = 0;
    uint32_t BlockBytes = 0;
    std::vector<IndexEntry> Entries;
    bool Ok = false;
};
IndexRootInfo ParseIndexRoot(ByteView value);

// Walks an index record (INDX block) whose fix-up was applied.
std::vector<IndexEntry> ParseIndexBlock(ByteView block, bool* ok = nullptr);

// The UTF-16 units of a name as a std::u16string; for QString conversion the
// caller uses QString::fromUtf16.

}  // namespace ntfs
