/*
 * Writes and reads the saved scan file: a fixed head, the drive record, one block of file-system
 * state chosen by the record's type, an item count and the items. Write lays these down in that
 * order, and a Reader must be asked for them in the same order after Open, since each read starts
 * where the last one ended. The block layouts are single field lists run with either FieldWriter
 * or FieldReader, so both directions share one order. Blocks read back are checked against the
 * drive record, and MendItemTree repairs the parent links of items once they are read.
 */
#include "resume/ScanInformationFile.h"

#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "platform/Source.h"
#include "platform/SourceHandle.h"
#include "store/FoundItemStore.h"

#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scaninfo {

namespace {

void PutU8(std::vector<uint8_t>& o, uint8_t v) { o.push_back(v); }
void PutLe(std::vector<uint8_t>& o, uint64_t v, unsigned width)
{
    // Low byte first: 0x1234 with width 4 goes out as 34 12 00 00.
    for (unsigned i = 0; i < width; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
void PutU32(std::vector<uint8_t>& o, uint32_t v) { PutLe(o, v, 4); }
void PutBytes(std::vector<uint8_t>& o, const uint8_t* p, size_t n) { o.insert(o.end(), p, p + n); }
// Exactly n bytes of data: cut, or padded with zeros.
void PutSized(std::vector<uint8_t>& o, const std::vector<uint8_t>& data, uint64_t n)
{
    const size_t k = size_t(std::min<uint64_t>(data.size(), n));
    PutBytes(o, data.data(), k);
    o.insert(o.end(), size_t(n - k), 0);
}
void StoreLe(uint8_t* p, uint64_t v, unsigned width)
{
    for (unsigned i = 0; i < width; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Bytes of a table of units x sectorSize, 0 when it does not fit the cap.
bool TableBytes(uint64_t units, uint32_t sectorSize, uint64_t& bytes)
{
    // Dividing the cap keeps the test from overflowing, which units * sectorSize could do for
    // large units. sectorSize must not be 0, and on false bytes stays as the caller set it.
    if (units > kMaxTableBytes / sectorSize) return false;
    bytes = units * sectorSize;
    return true;
}

}  // namespace

// ---- Head ----

void SerializeHead(const QDateTime& when, uint8_t out[kHeadSize])
{
    std::memset(out, 0, kHeadSize);
    std::memcpy(out + kTagOffset, kTag, sizeof kTag);
    std::memcpy(out + kMakerOffset, kMakerText, sizeof kMakerText);
    // Cut one short of the field, so the zeros set above leave a NUL behind even the longest date.
    const QByteArray date =
        (when.date().toString() + QStringLiteral(" , ") + when.time().toString()).toLatin1().left(int(kDateField - 1));
    std::memcpy(out + kDateOffset, date.constData(), size_t(date.size()));
}

bool ParseHead(ByteView head, ScanHead* out)
{
    if (head.size() < kHeadSize) return false;
    if (!head.equals(kTagOffset, kTag, sizeof kTag)) return false;
    const ByteView maker = head.sub(kMakerOffset, kMakerField);
    // The maker text must match in full up to its NUL, and what follows the NUL in the field is
    // ignored. strnlen measures a field without a NUL without running past its end.
    const size_t makerLen = strnlen(reinterpret_cast<const char*>(maker.data()), kMakerField);
    if (makerLen != sizeof kMakerText - 1 || !maker.equals(0, kMakerText, makerLen)) return false;
    if (out) {
        const ByteView date = head.sub(kDateOffset, kDateField);
        out->Date = QString::fromLatin1(reinterpret_cast<const char*>(date.data()),
                                        qsizetype(strnlen(reinterpret_cast<const char*>(date.data()), kDateField)));
    }
    return true;
}

// ---- Blocks ----

namespace {

// Appends fields. A number held wider than its field is saturated.
struct FieldWriter {
    static constexpr bool Reading = false;
    std::vector<uint8_t>& Out;
    template <class T>
    bool Num(unsigned width, const T& v)
    {
        // A shift by 64 would be undefined, hence the separate case for eight bytes. For width 4
        // the limit is 4294967295, so a value of 5000000000 is stored as that limit instead of
        // wrapping to 705032704.
        const uint64_t max = width >= 8 ? UINT64_MAX : (uint64_t(1) << (8 * width)) - 1;
        PutLe(Out, std::min<uint64_t>(uint64_t(v), max), width);
        return true;
    }
    // Exactly n bytes: cut, or padded with zeros.
    bool Bytes(const std::vector<uint8_t>& v, uint64_t n)
    {
        PutSized(Out, v, n);
        return true;
    }
    // Table entries as little-endian u32s in exactly n bytes.
    bool Words(const std::vector<uint32_t>& v, uint64_t n, uint64_t)
    {
        const size_t at = Out.size();
        // Whole entries that fit are written and the rest is zeros: 3 entries into a 512-byte
        // table give 12 bytes of data and 500 of padding.
        for (size_t i = 0; i < v.size() && uint64_t(i) * 4 + 4 <= n; ++i) PutU32(Out, v[i]);
        Out.insert(Out.end(), size_t(n - (Out.size() - at)), 0);
        return true;
    }
};

}  // namespace

// Reads fields; false when the file ends first or a count is out of bounds.
struct FieldReader {
    static constexpr bool Reading = true;
    Reader& In;
    template <class T>
    bool Num(unsigned width, T& v)
    {
        // The zeroed upper bytes let a short field be read as a full 64-bit number. The clamp
        // keeps a value too large for its member from wrapping: 70000 into a 16-bit member gives
        // 65535, not 4464.
        uint8_t b[8] = {};
        if (!In.ReadBytes(b, width)) return false;
        const uint64_t x = ByteView(b, 8).le64(0);
        v = T(std::min<uint64_t>(x, std::numeric_limits<T>::max()));
        return true;
    }
    bool Bytes(std::vector<uint8_t>& v, uint64_t n) { return In.ReadTable(n, v); }
    // At most maxEntries of the table's entries are kept.
    bool Words(std::vector<uint32_t>& v, uint64_t n, uint64_t maxEntries)
    {
        std::vector<uint8_t> bytes;
        if (!In.ReadTable(n, bytes)) return false;
        const ByteView t(bytes.data(), bytes.size());
        // The whole table has been taken from the file by now, so the next field is found in its
        // place even when fewer entries are kept. A 512-byte table holds 128 entries; with
        // maxEntries 102 the last 26 are dropped.
        v.resize(size_t(std::min<uint64_t>(bytes.size() / 4, maxEntries)));
        for (size_t i = 0; i < v.size(); ++i) v[i] = t.le32(uint64_t(i) * 4);
        return true;
    }
};

namespace {

// The field lists, in file order, for writing (const state) and reading.
template <class Io, class L, class S>
bool FatFields(Io& io, L& volumeLength, S& s, const DriveRecord& r)
{
    // The && chain is the file layout: fields are handled from left to right and the first failure
    // stops it. FatSectors must come before TableBytes, which on reading works with the value just
    // read. The table is handled whatever FatState says, so a block without one needs FatSectors
    // 0.
    uint64_t table = 0;
    return (!HasVolumeLength(r) || io.Num(8, volumeLength)) && io.Num(4, s.FatSectors) && io.Num(1, s.FatType) &&
           io.Num(1, s.FatState) && io.Num(4, s.ClusterCount) && TableBytes(s.FatSectors, StoredSectorSize(r), table) &&
           io.Bytes(s.FatBuffer, table) && io.Num(1, s.SectorsPerCluster) && io.Num(4, s.RootDirSectors) &&
           io.Num(4, s.ReservedSectors) && io.Num(1, s.BootDamaged);
}

// Unlike in the FAT list, a FatState of 2 means that the file holds no table bytes at all, so the
// state has to be known before the table is reached. Two entries more than ClusterCount are kept
// because clusters are numbered from 2: 100 clusters need entries 0 to 101.
template <class Io, class L, class S>
bool ExFatFields(Io& io, L& volumeLength, S& s, const DriveRecord& r)
{
    uint64_t table = 0;
    return (!HasVolumeLength(r) || io.Num(8, volumeLength)) && io.Num(4, s.SectorsPerCluster) &&
           io.Num(4, s.UsedClusterCount) && io.Num(1, s.FsVariant) && io.Num(1, s.FatState) && io.Num(4, s.FatLength) &&
           io.Num(4, s.RootCluster) && io.Num(4, s.FatOffset) && io.Num(4, s.ClusterCount) &&
           (s.FatState == 2 || (TableBytes(s.FatLength, StoredSectorSize(r), table) &&
                                io.Words(s.Fat, table, uint64_t(s.ClusterCount) + 2))) &&
           io.Num(1, s.BootDamaged);
}

// The cluster-size field's high 16 bits repeat the low 16 of the $MFT start;
// the run list is written as a count, a byte count and 25-byte runs. The
// state word and the record map of the format are not kept by this reader:
// written as zero, and a map met on reading is skipped.
template <class Io, class L, class S>
bool NtfsFields(Io& io, L& volumeLength, S& s, const DriveRecord& r)
{
    if (HasVolumeLength(r) && !io.Num(8, volumeLength)) return false;
    // With 8 sectors per cluster and an $MFT start of 0x12345 this gives 0x23450008. Reading takes
    // the low half and does not compare the repeated bits with the start.
    uint32_t spc = uint32_t(s.SectorsPerCluster) | uint32_t(s.MftStartSector & 0xFFFF) << 16;
    // Three runs give a count of 3, a byte count of 75 and selector 1. With a damaged boot sector
    // or too many runs both counts and the selector are 0, and then no run bytes may follow.
    const bool writeRuns = !s.BootDamaged && s.MftRuns.size() <= kMaxTableBytes / kRunSize;
    uint32_t runCount = writeRuns ? uint32_t(s.MftRuns.size()) : 0, runBytes = runCount * kRunSize;
    uint32_t stateWord = 0, mapCount = 0;
    uint8_t selector = runCount ? 1 : 0;
    if (!io.Num(4, spc) || !io.Num(8, s.MftStartSector) || !io.Num(8, s.MftMirrorSector) || !io.Num(4, runCount) ||
        !io.Num(4, runBytes) || !io.Num(2, stateWord) || !io.Num(4, mapCount) || !io.Num(1, selector))
        return false;
    // The writer passes a const state, so the assignments below must not even be compiled for it.
    if constexpr (Io::Reading) {
        s.SectorsPerCluster = uint16_t(spc & 0xFFFF);
        std::vector<uint8_t> table;
        if (selector == 1) {
            // The product is formed in 64 bits, so a large count cannot wrap to a matching byte
            // count. The table is read before the resize, which bounds runCount by the bytes the
            // file really holds.
            if (uint64_t(runCount) * kRunSize != runBytes || !io.Bytes(table, runBytes)) return false;
            const ByteView v(table.data(), table.size());
            s.MftRuns.resize(runCount);
            for (uint32_t i = 0; i < runCount; ++i) {
                const ByteView e = v.sub(uint64_t(i) * kRunSize, kRunSize);
                s.MftRuns[i] = {e.le64(0), e.le64(8), e.le64(16), e.u8(24) != 0};
            }
        } else if (selector != 0 || !io.Bytes(table, uint64_t(mapCount) * 18)) {
            // Reached for a selector other than 0 or 1, or when the map's 18-byte entries cannot
            // be read in full.
            return false;
        }
    } else if (writeRuns) {
        for (const ntfs::Run& run : s.MftRuns)
            io.Num(8, run.Vcn), io.Num(8, run.Length), io.Num(8, run.Lcn), io.Num(1, uint8_t(run.Sparse ? 1 : 0));
    }
    return io.Num(1, s.BootDamaged);
}

}  // namespace

// The length comes from the block where HasVolumeLength says the block stores one, and from the
// record otherwise. The block checks take it the same way through VolumeSectors, so they judge the
// volume that is described here.
VolumePlace SavedVolume(const DriveRecord& r, const QString& devicePath, uint64_t blockVolumeLength)
{
    VolumePlace v;
    v.DevicePath = devicePath;
    v.StartSector = r.StartSector;
    v.SectorCount = HasVolumeLength(r) ? blockVolumeLength : r.SectorCount;
    v.SectorSize = StoredSectorSize(r);
    return v;
}

void SerializeFatBlock(const FatScanState& s, uint64_t volumeLength, const DriveRecord& r, std::vector<uint8_t>& o)
{
    FieldWriter w{o};
    uint64_t table = 0;
    // FatFields stops at a table that is too large, when its first fields are already in o.
    // Testing the size beforehand keeps half a block out of the file.
    if (TableBytes(s.FatSectors, StoredSectorSize(r), table)) {
        FatFields(w, volumeLength, s, r);
        return;
    }
    // A table past any real FAT's size is not kept.
    FatScanState bare = s;
    // Zero sectors make the table zero bytes long, so the field list runs to its end and the block
    // can be read back without a table.
    bare.FatSectors = 0;
    bare.FatState = 2;
    bare.FatBuffer.clear();
    FatFields(w, volumeLength, std::as_const(bare), r);
}

void SerializeExFatBlock(const ExFatScanState& s, uint64_t volumeLength, const DriveRecord& r, std::vector<uint8_t>& o)
{
    FieldWriter w{o};
    uint64_t table = 0;
    if (s.FatState == 2 || (!s.Fat.empty() && TableBytes(s.FatLength, StoredSectorSize(r), table))) {
        ExFatFields(w, volumeLength, s, r);
        return;
    }
    // A reader that ran without its table is kept as such.
    ExFatScanState bare = s;
    // State 2 makes ExFatFields leave the table out, both in the call below and when the block is
    // read. FatLength keeps its value, since it no longer decides how many bytes follow.
    bare.FatState = 2;
    bare.Fat.clear();
    ExFatFields(w, volumeLength, std::as_const(bare), r);
}

void SerializeNtfsBlock(const NtfsScanState& s, uint64_t volumeLength, const DriveRecord& r, std::vector<uint8_t>& o)
{
    FieldWriter w{o};
    NtfsFields(w, volumeLength, s, r);
}

// ---- Checks ----

namespace {

bool PowerOfTwo(uint64_t v) { return v && (v & (v - 1)) == 0; }

// Sectors of the reader's volume as the resume gives them to it.
uint64_t VolumeSectors(const DriveRecord& r, uint64_t blockVolumeLength)
{
    return HasVolumeLength(r) ? blockVolumeLength : r.SectorCount;
}

// Whether [start, start + count) fits a volume of the given sectors; an
// unknown length (0) holds anything.
bool Inside(uint64_t start, uint64_t count, uint64_t volume)
{
    // start is compared first, so volume - start cannot wrap. Sectors 100 to 149 in a volume of
    // 120 fail, because 50 is more than the 20 that are left.
    return volume == 0 || (start <= volume && count <= volume - start);
}

}  // namespace

// Returns a text for the first problem met, or null. ReadBlock asks this before it reads any
// field, because table sizes are worked out with the record's sector size.
const char* DriveRecordProblem(const DriveRecord& r)
{
    if (r.SectorSize != 0 && !IsDiskSectorSize(r.SectorSize)) return "its sector size is no disk's";
    const uint64_t ss = StoredSectorSize(r);
    // Keeps the byte offset of the volume's end within 64 bits: with 512-byte sectors, start and
    // count together may reach 2^55 - 1. The subtraction in the second test cannot wrap because
    // the first test has passed.
    if (r.StartSector > UINT64_MAX / ss || r.SectorCount > UINT64_MAX / ss - r.StartSector)
        return "its volume lies past any disk";
    return nullptr;
}

const char* FatBlockProblem(const DriveRecord& r, const FatBlock& b)
{
    const uint64_t volume = VolumeSectors(r, b.VolumeLength);
    if (volume > UINT64_MAX / StoredSectorSize(r)) return "its FAT volume length lies past any disk";
    // These come before the return for a damaged boot sector, so the type and state values are in
    // range for such a block too.
    if (b.FatType > 2 || b.FatState > 2 || b.BootDamaged > 1)
        return "its FAT type or table state is none the reader has";
    if (b.BootDamaged) return nullptr;  // read sector by sector: the geometry is not used
    // 0: the reader kept no geometry, and reads nothing by clusters.
    if (b.SectorsPerCluster == 0) return nullptr;
    if (!PowerOfTwo(b.SectorsPerCluster) || b.SectorsPerCluster > 128) return "its FAT cluster size is no FAT's";
    if (!Inside(b.ReservedSectors, uint64_t(b.FatSectors) + b.RootDirSectors, volume))
        return "its FAT tables lie past the end of their volume";
    // For a volume of 8000 sectors with 8 to a cluster, up to 1002 clusters pass, two above the
    // quotient. A volume length of 0 is unknown and skips the test.
    if (volume && b.ClusterCount > volume / b.SectorsPerCluster + 2)
        return "it counts more FAT clusters than its volume holds";
    return nullptr;
}

const char* ExFatBlockProblem(const DriveRecord& r, const ExFatBlock& b)
{
    const uint64_t volume = VolumeSectors(r, b.VolumeLength);
    const uint64_t ss = StoredSectorSize(r);
    if (volume > UINT64_MAX / ss) return "its exFAT volume length lies past any disk";
    if (b.FatState > 2 || b.BootDamaged > 1) return "its exFAT table state is none the reader has";
    if (b.BootDamaged) return nullptr;
    // Clusters of at most 32 MiB; 0 when the reader kept no geometry.
    if (b.SectorsPerCluster == 0) return b.ClusterCount == 0 ? nullptr : "it counts exFAT clusters of no size";
    // 65536 sectors of 512 bytes make exactly 32 MiB and still pass. The product is formed in 64
    // bits, so a large sector count cannot wrap below the limit.
    if (!PowerOfTwo(b.SectorsPerCluster) || uint64_t(b.SectorsPerCluster) * ss > (uint64_t(32) << 20))
        return "its exFAT cluster size is no exFAT's";
    if (b.ClusterCount > 0xFFFFFFF5u) return "it counts more exFAT clusters than exFAT has";
    if (volume && uint64_t(b.ClusterCount) > volume / b.SectorsPerCluster)
        return "it counts more exFAT clusters than its volume holds";
    if (!Inside(b.FatOffset, b.FatLength, volume)) return "its exFAT table lies past the end of its volume";
    // Clusters of the heap are numbered from 2, so 1000 clusters allow a root at 2 to 1001; 0 is
    // let through.
    if (b.RootCluster != 0 && (b.RootCluster < 2 || uint64_t(b.RootCluster) > uint64_t(b.ClusterCount) + 1))
        return "its exFAT root folder lies outside the cluster heap";
    return nullptr;
}

const char* NtfsBlockProblem(const DriveRecord& r, const NtfsBlock& b)
{
    const uint64_t volume = VolumeSectors(r, b.VolumeLength);
    const uint64_t ss = StoredSectorSize(r);
    if (volume > UINT64_MAX / ss) return "its NTFS volume length lies past any disk";
    if (b.BootDamaged > 1) return "its NTFS boot state is none the reader has";
    if (b.BootDamaged) return nullptr;
    // Clusters of at most 2 MiB; 0 when the reader kept no geometry.
    if (b.SectorsPerCluster == 0) return b.MftRuns.empty() ? nullptr : "it has $MFT runs of clusters of no size";
    if (!PowerOfTwo(b.SectorsPerCluster) || uint64_t(b.SectorsPerCluster) * ss > (uint64_t(2) << 20))
        return "its NTFS cluster size is no NTFS's";
    if (volume && (b.MftStartSector >= volume || b.MftMirrorSector >= volume))
        return "its $MFT lies past the end of its volume";
    const uint64_t clusters = volume / b.SectorsPerCluster;
    // Holds the first cluster number behind the previous run. Runs may leave a gap but not overlap
    // or go back: after Vcn 0 with length 64, the next Vcn must be 64 or more. The length test
    // comes before the sum, so Vcn + Length cannot wrap.
    uint64_t next = 0;
    for (const ntfs::Run& run : b.MftRuns) {
        if (run.Vcn < next || run.Length == 0 || run.Length > UINT64_MAX - run.Vcn)
            return "its $MFT runs are out of order";
        next = run.Vcn + run.Length;
        // A sparse run has no clusters on the volume, so its Lcn is not looked at.
        if (!run.Sparse && volume && !Inside(run.Lcn, run.Length, clusters))
            return "its $MFT runs lie past the end of its volume";
    }
    return nullptr;
}

namespace {

// Where each id's item lies. The readers hand out ids from a counter, so a
// table indexed by id serves a million items without a hash; ids spread
// wider than the items (a damaged file) fall back to one.
class IdPlaces {
public:
    static constexpr size_t kNone = std::numeric_limits<size_t>::max();
    IdPlaces(const std::vector<FoundFileInfo>& items, size_t first)
    {
        if (first >= items.size()) return;
        int64_t lo = items[first].Id, hi = lo;
        for (size_t i = first; i < items.size(); ++i) {
            lo = std::min(lo, items[i].Id);
            hi = std::max(hi, items[i].Id);
        }
        // Unsigned subtraction gives the right distance even between a very negative lo and a
        // large hi, where a signed one could overflow.
        const uint64_t span = uint64_t(hi) - uint64_t(lo);
        const size_t n = items.size() - first;
        // Places held in 32 bits halve the table; a file holds far fewer items.
        if (span < uint64_t(n) * 4 + 1024 && items.size() < kEmptySlot) {
            // 1000 items with ids 5 to 1500 span 1495, below the limit of 5024, and get a table of
            // 1496 slots.
            base_ = lo;
            table_.assign(size_t(span) + 1, kEmptySlot);
        } else {
            hash_.reserve(qsizetype(n));
        }
    }
    size_t Find(int64_t id) const
    {
        if (!table_.empty()) {
            const uint64_t k = uint64_t(id) - uint64_t(base_);
            const uint32_t slot = id >= base_ && k < table_.size() ? table_[size_t(k)] : kEmptySlot;
            return slot == kEmptySlot ? kNone : slot;
        }
        const auto it = hash_.constFind(id);
        return it == hash_.cend() ? kNone : it.value();
    }
    // Only ids of the items it was built over.
    void Insert(int64_t id, size_t place)
    {
        if (!table_.empty()) table_[size_t(uint64_t(id) - uint64_t(base_))] = uint32_t(place);
        else hash_.insert(id, place);
    }

private:
    int64_t base_ = 0;
    static constexpr uint32_t kEmptySlot = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> table_;
    QHash<int64_t, size_t> hash_;
};

}  // namespace

// Works in two passes over the items from first on: one drops repeated ids and records where each
// kept item lies, the other follows parents towards the root and redirects links that cannot get
// there. Items before first stay as they are and are not found as parents, except for the root,
// which is known by rootId. attachId is taken to lead to the root and is not looked up. The vector
// may shrink, so places noted before the call can be stale afterwards.
TreeMending MendItemTree(std::vector<FoundFileInfo>& items, size_t first, int64_t rootId, int64_t attachId)
{
    TreeMending m;
    IdPlaces at(items, first);
    // Items left out are closed up in place; most files leave none out.
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        // The root's place is taken by the reader's root, whose id it keeps.
        if (i >= first && ((first > 0 && items[i].Id == rootId) || at.Find(items[i].Id) != IdPlaces::kNone)) {
            ++m.RepeatedIds;
            continue;
        }
        // Records the place after closing up, not i, because the walk below finds parents by it.
        // The first item with an id is the one kept.
        if (i >= first) at.Insert(items[i].Id, kept);
        if (kept != i) items[kept] = std::move(items[i]);
        ++kept;
    }
    items.erase(items.begin() + std::ptrdiff_t(kept), items.end());
    // 0 not seen, 1 reaches the root, 2 on the walk now.
    std::vector<uint8_t> state(items.size(), 0);
    std::vector<size_t> path;
    for (size_t i = first; i < items.size(); ++i) {
        path.clear();
        size_t cur = i;
        while (true) {
            // An item known to reach the root ends the walk, so a long chain of folders is climbed
            // once and not again for every item inside it.
            if (state[cur] == 1) break;
            FoundFileInfo& f = items[cur];
            if (f.Id == rootId) {
                state[cur] = 1;
                break;
            }
            // Meeting a 2 means that this same walk has come through here before. With A in B and
            // B in A, a walk from A marks A, then B, and returns to A, whose parent becomes
            // attachId; B then hangs below A.
            if (state[cur] == 2) {
                // A loop closes here: cut it at this item.
                f.ParentId = attachId;
                ++m.Looped;
                break;
            }
            state[cur] = 2;
            path.push_back(cur);
            if (f.ParentId == rootId) break;
            const size_t parent = at.Find(f.ParentId);
            // Only a folder holds items: the walk that saves them enters no file.
            if (parent == IdPlaces::kNone || !items[parent].IsFolder()) {
                f.ParentId = attachId;
                ++m.Orphans;
                break;
            }
            cur = parent;
        }
        // However the walk ended, its items now lead to the root: through the root itself, a
        // parent already marked 1, or attachId.
        for (size_t p : path) state[p] = 1;
    }
    return m;
}

// ---- Items ----

void SerializeItem(const FoundFileInfo& f, bool fsMode, std::vector<uint8_t>& o)
{
    // Starts as zeros, so fields that belong to the other mode are written as 0 and the record
    // keeps one size and one set of offsets in both modes.
    uint8_t rec[kItemRecordSize] = {};
    StoreLe(rec + kItemStart, f.Start, 8);
    StoreLe(rec + kItemSize, f.Size, 8);
    for (int k = 0; k < 2; ++k) {
        StoreLe(rec + kItemEmbeddedOffset + 8 * k, f.EmbeddedImageOffset[k], 8);
        StoreLe(rec + kItemEmbeddedLength + 4 * k, f.EmbeddedImageLength[k], 4);
    }
    if (fsMode)
        for (int k = 0; k < 4; ++k) StoreLe(rec + kItemTimes + 4 * k, f.Times[k], 4);
    StoreLe(rec + kItemParentId, uint64_t(f.ParentId), 8);
    StoreLe(rec + kItemId, uint64_t(f.Id), 8);
    rec[kItemCheck] = kUnchecked;
    rec[kItemAttributes] = f.Attributes;
    rec[kItemGroup] = fsMode ? 0 : f.Group;
    rec[kItemDeleted] = fsMode ? f.IsDeleted : 0;
    rec[kItemCarved] = fsMode ? f.IsRawFile : 0;
    rec[kItemSubFormat] = f.SubFormat;
    rec[kItemHasSubFormat] = f.HasSubFormat;
    rec[kItemChainFlag] = f.ChainFlag;
    PutBytes(o, rec, sizeof rec);

    const QString name = f.Name;
    // The name goes out as a byte count and UTF-16 units without a NUL: a.jpg gives a count of 10
    // and ten bytes. It is cut at its first NUL and at the limit that ReadItem accepts.
    qsizetype units = std::min<qsizetype>(name.size(), kMaxNameBytes / 2);
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0) units = std::min(units, nul);
    PutU32(o, uint32_t(units * 2));
    for (qsizetype i = 0; i < units; ++i) PutLe(o, name.at(i).unicode(), 2);

    qsizetype textLen = f.InfoText.indexOf('\0');
    if (textLen < 0) textLen = f.InfoText.size();
    // One byte is held back for the NUL, which the count includes: JPEG gives 5 and five bytes,
    // while an empty text gives a count of 0 with nothing after it.
    textLen = std::min<qsizetype>(textLen, kMaxTextBytes - 1);
    if (textLen == 0) {
        PutU32(o, 0);
    } else {
        PutU32(o, uint32_t(textLen + 1));
        PutBytes(o, reinterpret_cast<const uint8_t*>(f.InfoText.constData()), size_t(textLen));
        PutU8(o, 0);
    }
}

// Fills f from the fixed part of an item and leaves the name and text to ReadItem. Clearing comes
// first because the mode decides which fields are read, and the others must not keep values of an
// item read into the same f before.
void ParseItemRecord(ByteView rec, bool fsMode, FoundFileInfo& f)
{
    f.Clear();
    f.Start = rec.le64(kItemStart);
    f.Size = rec.le64(kItemSize);
    for (int k = 0; k < 2; ++k) {
        f.EmbeddedImageOffset[k] = rec.le64(kItemEmbeddedOffset + 8 * k);
        f.EmbeddedImageLength[k] = rec.le32(kItemEmbeddedLength + 4 * k);
    }
    if (fsMode)
        for (int k = 0; k < 4; ++k) f.Times[k] = rec.le32(kItemTimes + 4 * k);
    f.ParentId = int64_t(rec.le64(kItemParentId));
    f.Id = int64_t(rec.le64(kItemId));
    f.NormalListCheck = rec.u8(kItemCheck);
    f.Attributes = rec.u8(kItemAttributes);
    if (!fsMode) f.Group = rec.u8(kItemGroup);
    if (fsMode) {
        f.IsDeleted = rec.u8(kItemDeleted);
        f.IsRawFile = rec.u8(kItemCarved);
    }
    f.SubFormat = rec.u8(kItemSubFormat);
    f.HasSubFormat = rec.u8(kItemHasSubFormat);
    f.ChainFlag = rec.u8(kItemChainFlag);
    f.TreeWidgetItem = nullptr;
}

// ---- Reader ----

Reader::Reader() = default;
Reader::~Reader() = default;

QString Reader::ErrorText(Status s)
{
    switch (s) {
    case Status::Ok: return {};
    case Status::CannotOpen: return kCannotOpenText;
    case Status::NotValid: return kNotValidText;
    }
    return kNotValidText;
}

uint64_t Reader::FileSize() const { return src_ ? src_->Size() : 0; }

bool Reader::ReadBytes(void* out, uint64_t n)
{
    // The whole request is tested before anything is copied, so one that runs past the end fails
    // with pos_ unmoved. The min keeps the subtraction from wrapping should pos_ lie beyond the
    // file.
    if (!src_ || n > FileSize() - std::min(pos_, FileSize())) return false;
    uint8_t* p = static_cast<uint8_t*>(out);
    // Records are small: they are served from a window of the file read a
    // megabyte at a time; large tables go straight to the caller.
    while (n > 0) {
        if (pos_ >= bufStart_ && pos_ < bufStart_ + buf_.size()) {
            const size_t at = size_t(pos_ - bufStart_);
            const size_t k = size_t(std::min<uint64_t>(n, buf_.size() - at));
            std::memcpy(p, buf_.data() + at, k);
            pos_ += k;
            p += k;
            n -= k;
            continue;
        }
        // What the window did not hold of a large request is read in pieces of at most 16 MiB, so
        // 40 MiB go as 16, 16 and 8. The window keeps its old bytes and its old place in the file.
        if (n >= kWindow) {
            const size_t chunk = size_t(std::min<uint64_t>(n, uint64_t(1) << 24));
            if (src_->ReadAt(pos_, p, chunk) != int64_t(chunk)) return false;
            pos_ += chunk;
            p += chunk;
            n -= chunk;
            continue;
        }
        const size_t fill = size_t(std::min<uint64_t>(kWindow, FileSize() - pos_));
        buf_.resize(fill);
        bufStart_ = pos_;
        if (src_->ReadAt(pos_, buf_.data(), fill) != int64_t(fill)) {
            // A failed read may have left part of the new bytes in the window; once emptied, it
            // cannot serve them to a later call.
            buf_.clear();
            return false;
        }
    }
    return true;
}

bool Reader::ReadU32(uint32_t& v)
{
    uint8_t b[4];
    if (!ReadBytes(b, 4)) return false;
    v = ByteView(b, 4).le32(0);
    return true;
}

bool Reader::ReadTable(uint64_t bytes, std::vector<uint8_t>& out)
{
    // The count must fit the cap and the bytes the file still holds.
    if (bytes > kMaxTableBytes || bytes > FileSize() - std::min(pos_, FileSize())) return false;
    // Sized after the test above, so a damaged count cannot ask for more memory than the file has
    // bytes left.
    out.assign(size_t(bytes), 0);
    return ReadBytes(out.data(), bytes);
}

Reader::Status Reader::Open(const QString& path)
{
    src_.reset();
    pos_ = 0;
    buf_.clear();
    bufStart_ = 0;
    std::unique_ptr<FileSource> f = FileSource::Open(path.toUtf8().toStdString());
    if (!f) return Status::CannotOpen;
    // The source stays open even when the head turns out not to be valid, since ReadBytes needs it
    // for the test. On Ok the position is just behind the head, where ReadDriveRecord has to
    // start.
    src_ = std::move(f);
    uint8_t head[kHeadSize];
    if (!ReadBytes(head, kHeadSize) || !ParseHead(ByteView(head, kHeadSize), &head_)) return Status::NotValid;
    return Status::Ok;
}

bool Reader::ReadDriveRecord(DriveRecord& r)
{
    std::vector<uint8_t> bytes(DriveRecord::kSize, 0);
    if (!ReadBytes(bytes.data(), bytes.size())) return false;
    r = ParseDriveRecord(bytes.data(), bytes.size());
    // A record from a file belongs to no list, whatever its link field holds.
    r.Next = nullptr;
    return true;
}

template <class Block, class Fields>
bool Reader::ReadBlock(const DriveRecord& r, Block& b, Fields fields,
                       const char* (*problem)(const DriveRecord&, const Block&))
{
    // Starts from an empty block, so nothing of an earlier read remains. The drive record is
    // judged first, then the fields are read, then the filled block is judged. When this returns
    // false, a set blockProblem_ says which check failed; a null one means that the fields could
    // not be read, because the file ended or a count was out of bounds. The block may then be
    // partly filled and must not be used.
    b = Block();
    FieldReader in{*this};
    blockProblem_ = DriveRecordProblem(r);
    if (blockProblem_ || !fields(in)) return false;
    blockProblem_ = problem(r, b);
    return !blockProblem_;
}

bool Reader::ReadFatBlock(const DriveRecord& r, FatBlock& b)
{
    const auto fields = [&](FieldReader& in) {
        return FatFields(in, b.VolumeLength, static_cast<FatScanState&>(b), r);
    };
    return ReadBlock(r, b, fields, FatBlockProblem);
}

bool Reader::ReadExFatBlock(const DriveRecord& r, ExFatBlock& b)
{
    const auto fields = [&](FieldReader& in) {
        return ExFatFields(in, b.VolumeLength, static_cast<ExFatScanState&>(b), r);
    };
    return ReadBlock(r, b, fields, ExFatBlockProblem);
}

bool Reader::ReadNtfsBlock(const DriveRecord& r, NtfsBlock& b)
{
    const auto fields = [&](FieldReader& in) {
        return NtfsFields(in, b.VolumeLength, static_cast<NtfsScanState&>(b), r);
    };
    return ReadBlock(r, b, fields, NtfsBlockProblem);
}

bool Reader::ReadItemCount(uint32_t& count) { return ReadU32(count); }

// Returns 1 for an item read, 0 when the bytes could not be read, and -1 for a name or text length
// that is not allowed. The two lengths are tested before their bytes are read, because the buffers
// on the stack hold just the maximum. f is not touched unless the whole item was read. After -1
// the position is behind the bad length, not at the start of a next item.
int Reader::ReadItem(bool fsMode, FoundFileInfo& f)
{
    uint8_t rec[kItemRecordSize];
    uint32_t nameBytes = 0, textBytes = 0;
    if (!ReadBytes(rec, sizeof rec) || !ReadU32(nameBytes)) return 0;
    if (nameBytes > kMaxNameBytes || nameBytes % 2) return -1;
    uint8_t name[kMaxNameBytes];
    if (!ReadBytes(name, nameBytes) || !ReadU32(textBytes)) return 0;
    if (textBytes > kMaxTextBytes) return -1;
    uint8_t text[kMaxTextBytes];
    if (!ReadBytes(text, textBytes)) return 0;
    // Must come before the name and text are set, since it clears f first.
    ParseItemRecord(ByteView(rec, sizeof rec), fsMode, f);
    const ByteView nv(name, nameBytes);
    QString itemName(qsizetype(nameBytes / 2), Qt::Uninitialized);
    for (uint32_t i = 0; i < nameBytes / 2; ++i) itemName[qsizetype(i)] = QChar(nv.le16(uint64_t(i) * 2));
    f.Name = itemName;
    if (textBytes)
        f.InfoText = QByteArray(reinterpret_cast<const char*>(text),
                                qsizetype(strnlen(reinterpret_cast<const char*>(text), textBytes)));
    return 1;
}

// Reads just the start of a file, enough to tell which drive it belongs to. On failure r and head
// keep the values they had.
bool ReadHeadAndDriveRecord(const QString& path, DriveRecord& r, ScanHead* head)
{
    Reader reader;
    if (reader.Open(path) != Reader::Status::Ok || !reader.ReadDriveRecord(r)) return false;
    if (head) *head = reader.Head();
    return true;
}

// ---- Writer ----

namespace {

// Buffered output to a descriptor; the first failed write is kept.
class Output {
public:
    explicit Output(int fd) : fd_(fd) { buf_.reserve(kFlushAt + 4096); }
    std::vector<uint8_t>& Buffer() { return buf_; }
    void MaybeFlush()
    {
        if (buf_.size() >= kFlushAt) Flush();
    }
    bool Flush()
    {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. A call
        // interrupted by a signal is repeated, and one that takes nothing is reported as a full
        // disk. After a failure the buffer is still emptied, so later data is dropped instead of
        // piling up, and each later Flush returns false.
        size_t done = 0;
        while (ok_ && done < buf_.size()) {
            const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok_ = false;
                error_ = n < 0 ? errno : ENOSPC;
                break;
            }
            done += size_t(n);
        }
        buf_.clear();
        return ok_;
    }
    bool Ok() const { return ok_; }
    int Error() const { return error_; }

private:
    static constexpr size_t kFlushAt = size_t(1) << 20;
    int fd_;
    std::vector<uint8_t> buf_;
    bool ok_ = true;
    int error_ = 0;
};

}  // namespace

// Returns either the drive's own record or a changed copy placed in converted, which therefore
// must live as long as the returned reference is used. A record with 512-byte sectors whose reader
// counts in 4096-byte units is stored with 4096 and with the reader's start and count.
static const DriveRecord& StoredDriveRecord(const SaveSource& s, DriveRecord& converted)
{
    const DriveRecord& r = *s.Drive;
    const FsReader* reader = r.FileSystemType == kFsFat     ? static_cast<const FsReader*>(s.Fat)
                             : r.FileSystemType == kFsExFat ? static_cast<const FsReader*>(s.ExFat)
                             : r.FileSystemType == kFsNtfs  ? static_cast<const FsReader*>(s.Ntfs)
                                                            : nullptr;
    // A reader that took its volume's own unit counts every stored sector in
    // it, so the record says that unit and the volume's place in it.
    if (!reader || reader->AbsoluteSectors || reader->SectorSize == StoredSectorSize(r) ||
        !IsDiskSectorSize(reader->SectorSize))
        return r;
    converted = r;
    converted.Next = nullptr;
    converted.SectorSize = reader->SectorSize;
    converted.StartSector = reader->StartSector;
    converted.SectorCount = reader->SectorCount;
    return converted;
}

// Fills a temporary file beside the target and renames it over the target once everything is on
// disk, so until then path keeps whatever it held before. On failure the temporary file is removed
// and error, when given, gets the reason.
bool Write(const SaveSource& s, const QString& path, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QFileInfo target(path);
    const QString dir = target.absolutePath();
    QByteArray tmpl = QFile::encodeName(dir + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    // For a target named scan.dat the template is .scan.dat.XXXXXX. It lies in the target's own
    // folder because a rename cannot cross file systems.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(
            QStringLiteral("Cannot create a file in %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
    // tmpl holds the real name by now, as mkostemp has replaced the X characters. The file was
    // created for its owner alone, hence the wider mode set next.
    const QByteArray tmpPath = tmpl;
    ::fchmod(fd, 0644);

    DriveRecord zero{};
    const DriveRecord& r = s.Drive ? StoredDriveRecord(s, zero) : zero;
    const bool fsMode = IsFileSystemMode(r);
    Output out(fd);
    std::vector<uint8_t>& o = out.Buffer();
    uint8_t head[kHeadSize];
    SerializeHead(s.When, head);
    PutBytes(o, head, kHeadSize);
    std::vector<uint8_t> rec(DriveRecord::kSize, 0);
    if (s.Drive) SerializeDriveRecord(r, rec.data());
    StoreLe(rec.data() + 2648, 0, 4);  // the list link means nothing in a file
    PutBytes(o, rec.data(), rec.size());
    // The block must fit the type in the record just written, because that type tells how the
    // following bytes are laid out. A type whose reader is not there still gets an empty block, so
    // the item count stays where it is expected.
    switch (r.FileSystemType) {
    case kFsFat:
        if (s.Fat) SerializeFatBlock(s.Fat->State(), s.Fat->SectorCount, r, o);
        else SerializeFatBlock(FatBlock(), r, o);
        break;
    case kFsExFat:
        if (s.ExFat) SerializeExFatBlock(s.ExFat->State(), s.ExFat->VolumeLength, r, o);
        else SerializeExFatBlock(ExFatBlock(), r, o);
        break;
    case kFsNtfs:
        if (s.Ntfs) SerializeNtfsBlock(s.Ntfs->State(), s.Ntfs->VolumeSectorCount(), r, o);
        else SerializeNtfsBlock(NtfsBlock(), r, o);
        break;
    default: break;
    }
    const QList<int64_t> ids = s.Store ? s.Store->ItemIds() : QList<int64_t>();
    // Tells which ids become records: those with an item, except in file-system mode the one whose
    // id and parent id are both 0. Counting and writing use the same test, so their numbers agree
    // when the walk is not cut short.
    auto kept = [&](const FoundFileInfo* f) { return f && !(fsMode && f->Id == 0 && f->ParentId == 0); };
    // The records that follow; fewer when a stop ends the walk early.
    uint64_t toWrite = 0;
    for (int64_t id : ids) toWrite += kept(s.Store->Item(id)) ? 1 : 0;
    // The count is set again below when a stop ends the walk early: a file
    // never claims more items than it holds.
    const uint64_t countAt = o.size();
    PutU32(o, uint32_t(std::min<uint64_t>(toWrite, UINT32_MAX)));
    uint32_t written = 0;
    for (int64_t id : ids) {
        if (written == UINT32_MAX || !out.Ok()) break;
        // A stop is heeded in file-system mode. It ends the list early but does not fail the save:
        // the items written so far are kept and the file is finished as usual.
        if (fsMode && s.Stop && s.Stop->Requested()) break;
        const FoundFileInfo* f = s.Store->Item(id);
        if (!kept(f)) continue;
        SerializeItem(*f, fsMode, o);
        ++written;
        out.MaybeFlush();
    }
    bool ok = out.Flush();
    int err = out.Error();
    // With 1000 items counted and a stop after 400, the count is overwritten with 400. The flush
    // above has to come first, since the count may still have been in the buffer, and its later
    // write would have replaced the correction or stood in the way of it.
    if (ok && written != std::min<uint64_t>(toWrite, UINT32_MAX)) {
        uint8_t c[4];
        StoreLe(c, written, 4);
        if (::pwrite(fd, c, 4, off_t(countAt)) != 4) ok = false, err = errno ? errno : EIO;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on a
    // file with missing contents.
    if (ok && ::fsync(fd) != 0) ok = false, err = errno;
    // The descriptor is closed whatever happened before, but its error counts only when no earlier
    // one is held, so the message names the first cause.
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    // Replaces an existing file at path in one step, so whoever opens it finds either the old file
    // or the complete new one.
    if (ok && ::rename(tmpPath.constData(), QFile::encodeName(path).constData()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(tmpPath.constData());
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
    }
    // The rename is kept across a crash only once the folder is synced.
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced is not reported as a failure, since the complete
    // file already stands under its name.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace scaninfo
