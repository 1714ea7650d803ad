/*
 * Lists the files of an NTFS volume, deleted ones included, and finds the data of a listed file.
 * ScanVolume locates the record table (the MFT) and decodes its runs; RunScanPasses then walks the
 * folder indexes from the root, searches the records that walk left unmarked, lists the free
 * clusters and calls the carving callback. The passes share visited_, the stored ids and the raw
 * record windows, so their order matters. When the table cannot be loaded, the raw-sector callback
 * runs instead. GetFileData and the const reads leave the scan's counters and skip log alone.
 */
#include "fs/ntfs/NTFileSys.h"

#include "devices/DriveRecord.h"
#include "devices/SectorReader.h"
#include "fs/common/TypeFilter.h"
#include "store/FoundFileInfo.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <algorithm>
#include <unordered_set>

Q_LOGGING_CATEGORY(lcNtfs, "kv.ntfs")

using namespace ntfs;

// Record numbers serve directly as item ids, so the range of records must end where the reserved
// ids begin; the lost-folders id must likewise fall outside both the reserved and the carved
// ranges, or two items could share an id.
static_assert(NTFileSys::MaxRecordCount == uint64_t(kReservedIdFirst));
static_assert(NTFileSys::LostFoldersId >= kReservedIdEnd && NTFileSys::LostFoldersId < kCarvedIdFirst);
static_assert(!IsReservedId(NTFileSys::LostFoldersId) && !IsCarvedId(NTFileSys::LostFoldersId));
static_assert(NTFileSys::RootRecordNumber == uint64_t(kNtfsRootId));

namespace {

// The set that enforces this starts with the base record in it, so the test "size greater than
// 1024" trips after exactly 1024 extension records.
constexpr uint64_t kMaxExtensionRecords = 1024;  // records one attribute list may name
constexpr uint64_t kMaxAttributeListBytes = 1u << 20;
// The lost search steps by this count and skips a group whose records are all visited;
// OwnedClusterRuns reads this many in one go, 256 KiB when a record takes 1024 bytes.
constexpr uint32_t kLostChunkRecords = 256;  // records read at once by the lost search
// One bit stands for one cluster, so a chunk of 1 MiB covers 8,388,608 clusters. An unreadable
// chunk costs the free list that whole span.
constexpr uint64_t kBitmapChunkBytes = 1u << 20;
constexpr size_t kMaxOwnedRuns = size_t(1) << 22;  // 64 MiB of runs; fragmented volumes stay far below

QString NameOf(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

// Times of a found item: modification high, creation high, modification
// low, creation low.
void SetTimes(uint32_t t[4], uint64_t created, uint64_t modified)
{
    t[0] = uint32_t(modified >> 32);
    t[1] = uint32_t(created >> 32);
    t[2] = uint32_t(modified);
    t[3] = uint32_t(created);
}

// 0 plain, 1 compressed, 2 encrypted, from the file-attribute flags.
uint8_t MarkOfFlags(uint32_t fileAttributes)
{
    // Encryption is tested first and wins when both bits are set: flags 0x4800 give 2, flags
    // 0x0800 give 1.
    if (fileAttributes & 0x4000) return 2;
    if (fileAttributes & 0x0800) return 1;
    return 0;
}

// True when a * b fits in 64 bits. r is written either way; on overflow it holds the low 64 bits
// of the product.
bool MulOk(uint64_t a, uint64_t b, uint64_t& r) { return !__builtin_mul_overflow(a, b, &r); }

}  // namespace

NTFileSys::NTFileSys(QObject* parent) : FsReader(parent) {}

NTFileSys::~NTFileSys() = default;

// The reset comes before the source and the placement are set, so nothing of an earlier volume is
// left when the new values go in. volumeEndSector is the last sector of the volume, not the one
// after it.
void NTFileSys::Initialize(uint64_t volumeStartSector, uint64_t volumeEndSector, const QString& devicePath,
                           uint16_t recordSectorsPerCluster, uint64_t recordMftStartSector)
{
    Reset();
    OpenSource(devicePath);
    Place(volumeStartSector, volumeEndSector, devicePath, recordSectorsPerCluster, recordMftStartSector);
}

void NTFileSys::Place(uint64_t volumeStartSector, uint64_t volumeEndSector, const QString& devicePath,
                      uint16_t recordSectorsPerCluster, uint64_t recordMftStartSector)
{
    volumeStartSector_ = volumeStartSector;
    volumeEndSector_ = volumeEndSector;
    // Both ends count: sectors 100 to 199 make 100 sectors. An end before the start gives a count
    // of 0 and does not wrap round.
    volumeSectorCount_ = volumeEndSector >= volumeStartSector ? volumeEndSector - volumeStartSector + 1 : 0;
    devicePath_ = devicePath;
    // These two come from the drive's stored entry and are hints: ScanVolume goes by them when the
    // cluster size is an accepted one and the MFT start is not 0, and otherwise searches for a
    // boot sector.
    recordSpc_ = recordSectorsPerCluster;
    recordMftStart_ = recordMftStartSector;
}

// Here endSector is the sector after the last one, while Place wants the last one itself: 2048 and
// 4096 become 2048 to 4095. Without a drive entry both hints are 0, which sends ScanVolume to the
// boot sector.
void NTFileSys::Initialize(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath)
{
    FsReader::Initialize(startSector, endSector, drive, devicePath);
    const uint64_t last = endSector > startSector ? endSector - 1 : startSector;
    // The source stays the one FsReader::Initialize took.
    Reset();
    Place(startSector, last, devicePath, drive ? drive->SectorsPerCluster : 0, drive ? drive->MftStartSector : 0);
}

// Brings the reader back to the state before a scan. ScanVolume calls it too, so a second scan
// starts with no ids, visited marks or cached records of the first; a new member that holds scan
// results has to be cleared here as well.
void NTFileSys::Reset()
{
    FsReader::Reset();
    Totals().Reset();
    sectorSize_ = SectorSize ? SectorSize : 512;
    state_ = NtfsScanState();
    // This and the index block size are fallbacks: they stand when the boot sector cannot be read
    // or gives 0 for them.
    recordBytes_ = 1024;
    indexBlockBytes_ = 4096;
    volumeClusters_ = 0;
    recordCount_ = 0;
    visited_.clear();
    pending_.clear();
    addedFolderIds_.clear();
    storedIds_.Clear();
    placedUnder_.clear();
    wantedCache_.clear();
    DropRecordChunks();
    // Assigning an empty vector gives the memory back, which clear() would not do.
    indexWindow_ = std::vector<uint8_t>();
    lostDirectories_.clear();
    checkedDirectories_.clear();
    lostFiles_.clear();
    lostFolderMade_ = false;
    resultsStarted_ = false;
    freeRuns_.clear();
    timings_ = PassTimings();
    log_.clear();
    readFailures_ = 0;
    damagedRecords_ = 0;
    volumePastSource_ = false;
}

// A Reset that carries the device path over.
void NTFileSys::Cleanup()
{
    const QString path = devicePath_;
    Reset();
    devicePath_ = path;
}

// Takes up the state of an earlier scan without scanning again, so that records and file data can
// be read through its saved run list. Sizes the state does not carry are read from the boot sector
// once more, and the record count is worked out from the runs.
void NTFileSys::RestoreState(const VolumePlace& volume, const SourceHandle& source, NtfsScanState s)
{
    InitializeAt(volume, source);
    sectorSize_ = SectorSize;
    if (!s.BootDamaged) {
        // The buffer holds at least 512 bytes, the size of the boot sector structure, even if the
        // sector size were smaller.
        std::vector<uint8_t> sector(std::max<uint32_t>(sectorSize_, 512));
        if (Scan.Src && ReadSectorsFrom(*Scan.Src, volumeStartSector_, sector.data(), uint32_t(sector.size()),
                                        sectorSize_) == int(sector.size()))
            if (auto b = ntfs::ParseBootSector(ByteView(sector.data(), sector.size()))) {
                if (b->RecordBytes) recordBytes_ = b->RecordBytes;
                if (b->IndexBlockBytes) indexBlockBytes_ = b->IndexBlockBytes;
            }
    }
    state_ = std::move(s);
    // The same unit ScanVolume sets when it falls back to raw sectors, so cluster numbers in such
    // a state are sector numbers.
    if (state_.BootDamaged) state_.SectorsPerCluster = 1;
    volumeClusters_ = state_.SectorsPerCluster ? volumeSectorCount_ / state_.SectorsPerCluster : 0;
    // Records the runs cover, as the scan's load counted them.
    uint64_t covered = 0;
    if (!state_.MftRuns.empty() && recordBytes_) {
        const ntfs::Run& last = state_.MftRuns.back();
        const uint64_t cb = uint64_t(state_.SectorsPerCluster) * sectorSize_;
        // The end of the last run gives the count: a last run at cluster 100 with 50 clusters of
        // 4096 bytes covers 150 * 4096 bytes, or 600 records of 1024. The first test keeps the sum
        // of start and length from wrapping. If either test fails the count is left as it was.
        if (last.Vcn <= UINT64_MAX - last.Length && MulOk(last.Vcn + last.Length, cb, covered))
            recordCount_ = std::min<uint64_t>(covered / recordBytes_, MaxRecordCount);
    }
}

void NTFileSys::LogSkip(const QString& text)
{
    // The list kept for the user stops at 10000 lines, so a badly damaged volume cannot fill the
    // memory; the logging category still gets the later ones.
    if (log_.size() < 10000) log_.append(text);
    qCInfo(lcNtfs).noquote() << text;
}

// Reads size bytes at a byte offset from the start of the volume. A short read counts as a
// failure: the result is size or -1, so callers need no check for a partial buffer.
int64_t NTFileSys::ReadVolumeAt(uint64_t off, void* buf, uint64_t size) const
{
    uint64_t base = 0;
    // An offset from a damaged record can be huge; without this test the sum below would wrap
    // round and read some other place of the source.
    if (!MulOk(volumeStartSector_, sectorSize_, base) || off > UINT64_MAX - base) return -1;
    const int64_t got = ReadSourceBytes(base + off, buf, size);
    return got < 0 || uint64_t(got) != size ? -1 : got;
}

// The scan's form of ReadVolumeAt, which adds a failed read to the counter. Const callers use the
// plain one, since they may run beside the scan and must not write its counters.
int64_t NTFileSys::ReadVolumeBytes(uint64_t off, void* buf, uint64_t size)
{
    const int64_t got = ReadVolumeAt(off, buf, size);
    if (got < 0) ++readFailures_;
    return got;
}

// A hint for the disk cache, with no effect on results: it gives up silently at a gap, at an
// overflow or after eight pieces, so a heavily fragmented range costs little. The runs must be
// sorted by Vcn.
void NTFileSys::AdviseRuns(const std::vector<Run>& runs, uint64_t off, uint64_t size) const
{
    const uint64_t cb = uint64_t(state_.SectorsPerCluster) * sectorSize_;
    uint64_t base = 0;
    if (!Scan.Src || cb == 0 || size == 0 || !MulOk(volumeStartSector_, sectorSize_, base)) return;
    // The pieces of [off, off + size) in the runs, each handed to the kernel.
    for (int pieces = 0; size > 0 && pieces < 8; ++pieces) {
        const uint64_t vcn = off / cb;
        auto it = std::upper_bound(runs.begin(), runs.end(), vcn, [](uint64_t v, const Run& r) { return v < r.Vcn; });
        if (it == runs.begin()) return;
        const Run& r = *(it - 1);
        uint64_t runStart = 0, runBytes = 0, at = 0;
        if (vcn - r.Vcn >= r.Length || !MulOk(r.Vcn, cb, runStart) || !MulOk(r.Length, cb, runBytes)) return;
        // Distance from the start of the run, in bytes. It is measured from the run and not from
        // the cluster, as one piece may span many clusters of the run.
        const uint64_t within = off - runStart;
        const uint64_t n = std::min(size, runBytes - within);
        // A sparse run has no place on the disk, so it is stepped over and the next piece still
        // gets its hint. The comparison makes sure that base + at + within cannot wrap.
        if (!r.Sparse && MulOk(r.Lcn, cb, at) && at <= UINT64_MAX - within - base)
            (void)Scan.Src->AdviseWillNeed(base + at + within, n);
        off += n;
        size -= n;
    }
}

// Counts a failure when the disk did not deliver; a range the runs do not map returns false
// without being counted.
bool NTFileSys::ReadThroughRuns(const std::vector<Run>& runs, uint64_t off, uint8_t* buf, uint64_t size)
{
    bool failed = false;
    const bool ok = ReadRunsAt(runs, off, buf, size, failed);
    if (failed) ++readFailures_;
    return ok;
}

// Copies a byte range of a mapped stream, run by run. With 4096-byte clusters and runs of 2
// clusters at 100 and 4 at 500, reading 4096 bytes from offset 6144 takes 2048 from the tail of
// the first run and 2048 from the head of the second. The runs must be sorted by Vcn. On false the
// buffer may be partly filled, and readFailed is set when the disk was the cause; it is not
// cleared here, so callers start it at false.
bool NTFileSys::ReadRunsAt(const std::vector<Run>& runs, uint64_t off, uint8_t* buf, uint64_t size,
                           bool& readFailed) const
{
    const uint64_t cb = uint64_t(state_.SectorsPerCluster) * sectorSize_;
    // A cluster size of 0 means no geometry is known yet, and the division below needs a divisor.
    if (cb == 0) return false;
    while (size > 0) {
        const uint64_t vcn = off / cb;
        // Finds the first run that starts past vcn; the one before it is the only run that can
        // hold vcn. If there is none before it, vcn lies ahead of the first run.
        auto it = std::upper_bound(runs.begin(), runs.end(), vcn, [](uint64_t v, const Run& r) { return v < r.Vcn; });
        if (it == runs.begin()) return false;
        const Run& r = *(it - 1);
        if (vcn - r.Vcn >= r.Length) return false;  // in a gap between runs
        uint64_t runStart = 0, runBytes = 0;
        if (!MulOk(r.Vcn, cb, runStart) || !MulOk(r.Length, cb, runBytes)) return false;
        const uint64_t within = off - runStart;
        // Limited to the rest of this run, because the next virtual cluster may lie anywhere on
        // the disk.
        const uint64_t n = std::min(size, runBytes - within);
        if (r.Sparse) {
            // Clusters of a sparse run are not stored and read as zeros by definition.
            std::fill(buf, buf + n, 0);
        } else {
            uint64_t at = 0;
            if (!MulOk(r.Lcn, cb, at) || at > UINT64_MAX - within) return false;
            if (ReadVolumeAt(at + within, buf, n) < 0) {
                readFailed = true;
                return false;
            }
        }
        buf += n;
        off += n;
        size -= n;
    }
    return true;
}

// ---- Geometry ----

bool NTFileSys::ParseBootSector()
{
    // Tries the first sector of the volume, then its last, then the one before the last: NTFS
    // keeps a spare boot sector at the end, and the recorded end may be off by one. The first
    // candidate with a usable geometry wins and fills state_; if there is none the result is
    // false.
    std::vector<uint8_t> sector(sectorSize_ < 512 ? 512 : sectorSize_);
    const uint64_t candidates[3] = {volumeStartSector_, volumeEndSector_, volumeEndSector_ ? volumeEndSector_ - 1 : 0};
    for (int i = 0; i < 3; ++i) {
        // On a volume of one or two sectors the end candidates fall on the start or before it;
        // those are not read a second time.
        if (i > 0 && candidates[i] <= volumeStartSector_) continue;
        std::fill(sector.begin(), sector.end(), 0);
        const int got =
            Scan.Src ? ReadSectorsFrom(*Scan.Src, candidates[i], sector.data(), uint32_t(sector.size()), sectorSize_)
                     : -1;
        if (got != int(sector.size())) continue;  // unreadable counts as no signature
        auto b = ntfs::ParseBootSector(ByteView(sector.data(), sector.size()));
        if (!b) continue;
        // The boot sector's bytes per sector is the volume's unit: a copy read
        // as a file, or a volume moved to a disk of other sectors, keeps it.
        if (i == 0 && b->BytesPerSector != sectorSize_ && !AbsoluteSectors && StartSector == volumeStartSector_ &&
            AdoptVolumeUnit(b->BytesPerSector)) {
            // A change of unit renumbers the sectors, so the reader's own copies of start, count
            // and end must follow before anything is computed from them.
            volumeStartSector_ = StartSector;
            volumeSectorCount_ = SectorCount;
            volumeEndSector_ = SectorCount ? StartSector + SectorCount - 1 : StartSector;
            sectorSize_ = SectorSize;
        }
        state_.SectorsPerCluster = b->SectorsPerCluster;
        uint64_t mft = 0, mirr = 0;
        if (!MulOk(b->MftCluster, b->SectorsPerCluster, mft) || !MulOk(b->MftMirrorCluster, b->SectorsPerCluster, mirr))
            continue;
        // Kept in sectors from the start of the volume. Cluster 786432 with 8 sectors per cluster
        // gives sector 6291456.
        state_.MftStartSector = mft;
        state_.MftMirrorSector = mirr;
        // A size of 0 means the boot sector gave none that can be used; the preset then stays.
        if (b->RecordBytes) recordBytes_ = b->RecordBytes;
        if (b->IndexBlockBytes) indexBlockBytes_ = b->IndexBlockBytes;
        if (IsAcceptedSectorsPerCluster(state_.SectorsPerCluster)) {
            // Done after the start and the sector size have settled, since the check compares byte
            // positions built from both.
            NamePastSource(*b);
            return true;
        }
    }
    return false;
}

// ---- Records ----

bool NTFileSys::ReadRecordBytes(uint64_t n, uint8_t* out)
{
    // Records are met in runs of neighbours (a folder's entries were mostly
    // made together, the lost search goes in order), so they come from
    // windows read whole. A window that cannot be read whole falls back to
    // the record alone, so one bad sector hides no neighbour.
    // A window held answers first: the kept records are for those gone.
    if (mft_.Peek(n, recordBytes_, out) || kept_.Get(n, recordBytes_, out)) return true;
    // Called by mft_ when it has to fill a window. at is a byte offset into the table, not into
    // the volume; the run list turns it into disk positions.
    const auto read = [this](uint64_t at, uint8_t* buf, size_t size) {
        // The walk and the search mostly go on to the next window: the disk
        // reads it while this one is worked through.
        const uint64_t tableBytes = recordCount_ * recordBytes_;
        // Nothing is hinted after the last window, and the window before it hints just what is
        // left of the table.
        if (at + size < tableBytes)
            AdviseRuns(state_.MftRuns, at + size, std::min<uint64_t>(MftWindows::kWindowBytes, tableBytes - at - size));
        const bool ok = ReadThroughRuns(state_.MftRuns, at, buf, size);
        // The window's slot will be reused, so records that later passes will need are set aside
        // while their bytes are here. A window that was not read whole is not offered, as part of
        // its buffer may hold no real data.
        if (ok) kept_.KeepFrom(at / recordBytes_, buf, size / recordBytes_, recordBytes_);
        return ok;
    };
    if (mft_.Read(n, recordBytes_, recordCount_, out, read)) return true;
    return ReadThroughRuns(state_.MftRuns, n * recordBytes_, out, recordBytes_);
}

// The cached bytes are found by record number alone, so they are right for one run list only. Call
// this whenever MftRuns is replaced or has grown.
void NTFileSys::DropRecordChunks()
{
    mft_.Drop();
    kept_.Drop();
}

// Turns raw record bytes into usable ones, in place. The fix-up puts back the words that the
// update sequence replaced at the sector ends, so it must run once on raw bytes; the caches hold
// raw bytes for that reason. After a failed read or a bad fix-up the buffer is zeroed, so nobody
// can parse half a record.
NTFileSys::RecordStatus NTFileSys::FixRecord(std::vector<uint8_t>& buf, bool read)
{
    if (!read) {
        std::fill(buf.begin(), buf.end(), 0);
        return RecordStatus::ReadFailed;
    }
    switch (ApplyFixup(buf.data(), buf.size(), "FILE")) {
    case FixupResult::Ok: return RecordStatus::Ok;
    case FixupResult::BadSignature: return RecordStatus::NotRecord;
    default: std::fill(buf.begin(), buf.end(), 0); return RecordStatus::BadFixup;
    }
}

// The scan's way to a record: through the windows, with damage logged and counted. A missing
// signature is neither, because records that were not yet used look like that; callers that got
// the number from a folder index count it themselves.
NTFileSys::RecordStatus NTFileSys::ReadRecord(uint64_t n, std::vector<uint8_t>& buf)
{
    buf.assign(recordBytes_, 0);
    // Numbers come from folder entries and attribute lists and may be garbage; this test keeps
    // them from reaching the cache or the run arithmetic.
    if (state_.MftRuns.empty() || n >= recordCount_) return RecordStatus::Unmapped;
    const RecordStatus status = FixRecord(buf, ReadRecordBytes(n, buf.data()));
    if (status == RecordStatus::ReadFailed) LogSkip(QStringLiteral("MFT record %1: unreadable, skipped").arg(n));
    if (status == RecordStatus::BadFixup)
        LogSkip(QStringLiteral("MFT record %1: update sequence does not match, skipped").arg(n));
    if (status == RecordStatus::ReadFailed || status == RecordStatus::BadFixup) ++damagedRecords_;
    return status;
}

// For a caller that goes through records in rising order beside or after the scan. It fills the
// shared windows and the kept records, as ReadRecord does, but touches no counter and writes no
// log, which lets it be const.
NTFileSys::RecordStatus NTFileSys::ReadRecordInOrder(uint64_t n, std::vector<uint8_t>& buf) const
{
    buf.assign(recordBytes_, 0);
    if (state_.MftRuns.empty() || n >= recordCount_) return RecordStatus::Unmapped;
    if (mft_.Peek(n, recordBytes_, buf.data()) || kept_.Get(n, recordBytes_, buf.data())) return FixRecord(buf, true);
    const auto read = [this](uint64_t at, uint8_t* out, size_t size) {
        bool failed = false;
        const bool ok = ReadRunsAt(state_.MftRuns, at, out, size, failed);
        if (ok) kept_.KeepFrom(at / recordBytes_, out, size / recordBytes_, recordBytes_);
        return ok;
    };
    if (mft_.Read(n, recordBytes_, recordCount_, buf.data(), read)) return FixRecord(buf, true);
    // The window was not read whole, so the record is tried by itself: a bad sector elsewhere in
    // that window then does not matter.
    return ReadRecordAlone(n, buf);
}

// Takes the record from the caches when it is there, and otherwise reads its bytes alone. It does
// not load a window, so a scattered look-up does not push out those the scan is working through.
NTFileSys::RecordStatus NTFileSys::ReadRecordAlone(uint64_t n, std::vector<uint8_t>& buf) const
{
    buf.assign(recordBytes_, 0);
    if (state_.MftRuns.empty() || n >= recordCount_) return RecordStatus::Unmapped;
    // The scan has mostly just read it (the embedded-image check follows the add).
    if (mft_.Peek(n, recordBytes_, buf.data()) || kept_.Get(n, recordBytes_, buf.data())) return FixRecord(buf, true);
    bool failed = false;
    // failed is dropped on purpose: the status already says ReadFailed, and a const read does not
    // count failures.
    return FixRecord(buf, ReadRunsAt(state_.MftRuns, n * recordBytes_, buf.data(), recordBytes_, failed));
}

// Gives the byte offset of record n from the start of the volume. With 4096-byte clusters and
// 1024-byte records, record 5 is at table offset 5120, in virtual cluster 1; a run from 0 at
// cluster 786432 puts it at 786432 * 4096 + 5120. False for a number past the table, or a place
// that is sparse or unmapped.
bool NTFileSys::RecordByteOffset(uint64_t n, uint64_t& offset) const
{
    const uint64_t cb = uint64_t(state_.SectorsPerCluster) * sectorSize_;
    if (cb == 0 || n >= recordCount_) return false;
    const uint64_t off = n * recordBytes_;
    const uint64_t vcn = off / cb;
    for (const Run& r : state_.MftRuns) {
        if (vcn >= r.Vcn && vcn - r.Vcn < r.Length && !r.Sparse) {
            offset = r.Lcn * cb + (off - r.Vcn * cb);
            return true;
        }
    }
    return false;
}

// Reads the value of a non-resident attribute from its start, cut to maxBytes without a sign to
// the caller. The run list must decode to its end and the whole wanted range must be readable,
// else the result is false; out is already sized by then and must not be used.
bool NTFileSys::ReadNonResidentAt(const Attribute& a, uint64_t maxBytes, std::vector<uint8_t>& out,
                                  bool& readFailed) const
{
    std::vector<Run> runs;
    if (DecodeRunList(a.RunList, a.StartVcn, volumeClusters_, runs) != RunListResult::Ok) return false;
    const uint64_t size = std::min(a.DataSize, maxBytes);
    out.assign(size_t(size), 0);
    return ReadRunsAt(runs, 0, out.data(), size, readFailed);
}

bool NTFileSys::ReadNonResident(const Attribute& a, uint64_t maxBytes, std::vector<uint8_t>& out)
{
    bool failed = false;
    const bool ok = ReadNonResidentAt(a, maxBytes, out, failed);
    if (failed) ++readFailures_;
    return ok;
}

// The scan's reads: through the shared record chunks, logged and counted,
// ended by the scan's stop.
struct NTFileSys::ScanAccess {
    NTFileSys& R;
    RecordStatus ReadRecord(uint64_t n, std::vector<uint8_t>& buf) { return R.ReadRecord(n, buf); }
    bool ReadNonResident(const Attribute& a, uint64_t maxBytes, std::vector<uint8_t>& out)
    {
        return R.ReadNonResident(a, maxBytes, out);
    }
    void Log(const QString& text) { R.LogSkip(text); }
    bool Stopping() const { return R.Stopping(); }
};

// A copy's reads, for preview and saving beside a running scan: each record
// read alone, nothing of the reader written, and not ended by the scan's
// stop (a stopped scan's files are still saved whole).
struct NTFileSys::CopyAccess {
    const NTFileSys& R;
    // True reads through the shared windows, which suits many files in record order; false reads
    // single records and leaves the windows as they are.
    bool InOrder = false;
    RecordStatus ReadRecord(uint64_t n, std::vector<uint8_t>& buf)
    {
        return InOrder ? R.ReadRecordInOrder(n, buf) : R.ReadRecordAlone(n, buf);
    }
    bool ReadNonResident(const Attribute& a, uint64_t maxBytes, std::vector<uint8_t>& out)
    {
        bool failed = false;
        return R.ReadNonResidentAt(a, maxBytes, out, failed);
    }
    void Log(const QString& text) { qCInfo(lcNtfs).noquote() << text; }
    bool Stopping() const { return false; }
};

// Collects the attributes of base record n, its own and those that its attribute list places in
// extension records, each with the number of the record it came from. The access type decides how
// records are read, logged and stopped, so the scan and the copies share this logic. The results
// are views into buf and into keep: both must outlive out, and buf must not be refilled meanwhile.
template <class Access>
bool NTFileSys::GatherAttributesWith(Access& access, uint64_t n, const std::vector<uint8_t>& buf,
                                     std::vector<LoadedAttr>& out, Keep& keep)
{
    bool ok = false;
    std::vector<Attribute> own = ParseAttributes(ByteView(buf.data(), buf.size()), &ok);
    if (!ok) access.Log(QStringLiteral("MFT record %1: attribute walk ended at a damaged attribute").arg(n));
    const Attribute* list = nullptr;
    for (auto& a : own) {
        // The first list is taken; a second one in a damaged record is passed over.
        if (a.Type == kAttrAttributeList && !list) list = &a;
    }
    std::vector<uint8_t> listBytes;
    ByteView content;
    if (list) {
        if (!list->NonResident) {
            content = list->Value;
        } else if (access.ReadNonResident(*list, kMaxAttributeListBytes, listBytes)) {
            content = ByteView(listBytes.data(), listBytes.size());
        } else {
            access.Log(QStringLiteral("MFT record %1: attribute list unreadable").arg(n));
        }
    }
    // The record's own attributes first; the list may name it again.
    std::vector<AttributeListEntry> entries = ParseAttributeList(content);
    // This empties own, and list points into own, so list must not be used from here on. The
    // entries have been parsed by now.
    for (auto& a : own) out.push_back({std::move(a), n});
    // Each extension record once, and only when it names this record as its
    // base: a damaged list cannot pull in foreign records or loop.
    std::unordered_set<uint64_t> seen{n};
    for (const auto& e : entries) {
        if (access.Stopping()) break;
        // A list has one entry per attribute, so the same record often comes up several times, and
        // n itself nearly always does.
        if (seen.count(e.Record)) continue;
        if (seen.size() > kMaxExtensionRecords) {
            access.Log(QStringLiteral("MFT record %1: attribute list names too many records").arg(n));
            break;
        }
        // Entered before the read, so a record that cannot be read or is not an extension is tried
        // just once.
        seen.insert(e.Record);
        std::vector<uint8_t> ext;
        // A lost extension record costs its own attributes; the rest are still gathered.
        if (access.ReadRecord(e.Record, ext) != RecordStatus::Ok) continue;
        auto h = ParseRecordHeader(ByteView(ext.data(), ext.size()));
        if (!h || h->BaseRecord != n) {
            access.Log(QStringLiteral("MFT record %1: listed record %2 is not its extension").arg(n).arg(e.Record));
            continue;
        }
        // The attributes' views point into the record's bytes, which the
        // caller keeps alive.
        keep.push_back(std::move(ext));
        const std::vector<uint8_t>& kept = keep.back();
        for (auto& a : ParseAttributes(ByteView(kept.data(), kept.size()))) {
            if (a.Type == kAttrAttributeList) continue;  // no nesting
            out.push_back({std::move(a), e.Record});
        }
    }
    // A damaged record still counts as a success when it gave at least one attribute.
    return ok || !out.empty();
}

bool NTFileSys::GatherAttributes(uint64_t n, const std::vector<uint8_t>& buf, std::vector<LoadedAttr>& out, Keep& keep)
{
    ScanAccess access{*this};
    return GatherAttributesWith(access, n, buf, out, keep);
}

// Joins the pieces of one non-resident attribute, which may be spread over several records, into
// one run list sorted by virtual cluster. The name must match exactly; an empty one means the
// unnamed stream. True can come with an empty list, when the pieces decode to nothing.
bool NTFileSys::RunsOf(const std::vector<LoadedAttr>& attrs, uint32_t type, const std::u16string& name,
                       std::vector<Run>& runs, const Attribute** first) const
{
    std::vector<const Attribute*> parts;
    for (const auto& la : attrs)
        if (la.Attr.Type == type && la.Attr.Name == name && la.Attr.NonResident) parts.push_back(&la.Attr);
    if (parts.empty()) return false;
    std::sort(parts.begin(), parts.end(),
              [](const Attribute* a, const Attribute* b) { return a->StartVcn < b->StartVcn; });
    // NTFS keeps the sizes of an attribute in the piece that starts at cluster 0. If that piece is
    // missing, first becomes null, and the caller has the runs but no size.
    if (first) *first = parts.front()->StartVcn == 0 ? parts.front() : nullptr;
    runs.clear();
    for (const Attribute* a : parts) {
        // Pieces may leave a gap, where ReadRunsAt later fails, but they must not overlap: its
        // search relies on sorted, separate runs. If the list so far ends at cluster 100, a piece
        // that starts at 80 is left out.
        if (!runs.empty() && a->StartVcn < runs.back().Vcn + runs.back().Length) continue;  // overlapping copy
        // The limit applies to the pieces together: each gets what the earlier ones left of
        // kMaxRuns, down to 0.
        const RunListResult r = DecodeRunList(a->RunList, a->StartVcn, volumeClusters_, runs,
                                              kMaxRuns > runs.size() ? kMaxRuns - runs.size() : 0);
        // A piece that fails to decode ends the list; what came before it is still worth reading.
        if (r != RunListResult::Ok) return !runs.empty();
    }
    return true;
}

// ---- $MFT ----

bool NTFileSys::LoadMftFrom(uint64_t sector)
{
    // Loads the run list of the table from its own first record, found at the given sector of the
    // volume. Called for the $MFT and again for its mirror, whose first record is a copy of the
    // same one. The read goes straight to the volume, as ReadRecord needs the very runs that are
    // being looked for here.
    std::vector<uint8_t> buf(recordBytes_, 0);
    uint64_t off = 0;
    if (!MulOk(sector, sectorSize_, off) || ReadVolumeBytes(off, buf.data(), buf.size()) < 0) return false;
    if (ApplyFixup(buf.data(), buf.size(), "FILE") != FixupResult::Ok) return false;
    bool ok = false;
    std::vector<Attribute> attrs = ParseAttributes(ByteView(buf.data(), buf.size()), &ok);
    const Attribute* data = nullptr;
    const Attribute* list = nullptr;
    for (const auto& a : attrs) {
        // The table is the unnamed data stream, and the piece that starts at cluster 0 is the one
        // that holds its size and first runs.
        if (a.Type == kAttrData && a.Name.empty() && a.NonResident && a.StartVcn == 0 && !data) data = &a;
        if (a.Type == kAttrAttributeList && !list) list = &a;
    }
    if (!data) return false;
    std::vector<Run> runs;
    if (DecodeRunList(data->RunList, 0, volumeClusters_, runs) != RunListResult::Ok || runs.empty()) return false;
    // Stored at once, with the record count after it, because the extension records below are read
    // through these runs.
    state_.MftRuns = runs;
    uint64_t covered = 0;
    const uint64_t cb = uint64_t(state_.SectorsPerCluster) * sectorSize_;
    recordCount_ = std::min<uint64_t>(data->DataSize / recordBytes_, MaxRecordCount);
    if (list) {
        // A fragmented $MFT keeps more of its runs in extension records, which
        // the runs known so far must reach.
        std::vector<uint8_t> listBytes;
        ByteView content;
        if (!list->NonResident) content = list->Value;
        else if (ReadNonResident(*list, kMaxAttributeListBytes, listBytes))
            content = ByteView(listBytes.data(), listBytes.size());
        // Record 0 was handled above; starting with it in the set keeps the list from bringing it
        // back.
        std::unordered_set<uint64_t> seen{0};
        std::vector<uint8_t> ext;
        for (const auto& e : ParseAttributeList(content)) {
            if (e.Type != kAttrData || !e.Name.empty() || seen.count(e.Record) || seen.size() > kMaxExtensionRecords)
                continue;
            seen.insert(e.Record);
            // Later pieces would have to continue the one that is lost, so the list ends here with
            // the runs found so far.
            if (ReadRecord(e.Record, ext) != RecordStatus::Ok) break;
            auto h = ParseRecordHeader(ByteView(ext.data(), ext.size()));
            if (!h || h->BaseRecord != 0) break;
            for (const auto& a : ParseAttributes(ByteView(ext.data(), ext.size()))) {
                if (a.Type != kAttrData || !a.Name.empty() || !a.NonResident) continue;
                const uint64_t end = state_.MftRuns.back().Vcn + state_.MftRuns.back().Length;
                // With runs up to cluster 99, the next piece must start at 100. Any other start is
                // a stale or doubled piece and would break the order ReadRunsAt searches by.
                if (a.StartVcn != end) continue;  // runs must continue where the last ended
                std::vector<Run> more;
                if (DecodeRunList(a.RunList, a.StartVcn, volumeClusters_, more) != RunListResult::Ok) break;
                state_.MftRuns.insert(state_.MftRuns.end(), more.begin(), more.end());
            }
        }
    }
    const Run& last = state_.MftRuns.back();
    // When pieces are missing the runs cover less than the stated data size. The smaller count
    // wins, so that no record number leads outside the mapped part.
    if (MulOk(last.Vcn + last.Length, cb, covered)) recordCount_ = std::min(recordCount_, covered / recordBytes_);
    return true;
}

// Sets up the run list, the record count and the visited marks, or clears them and returns false.
// Both copies of the first record are tried, and the winner is checked against the boot sector.
bool NTFileSys::LoadMftRunList()
{
    state_.MftRuns.clear();
    recordCount_ = 0;
    volumeClusters_ = state_.SectorsPerCluster ? volumeSectorCount_ / state_.SectorsPerCluster : 0;
    bool ok = LoadMftFrom(state_.MftStartSector);
    // A mirror start of 0 means that its place is not known.
    if (!ok && state_.MftMirrorSector) {
        LogSkip(QStringLiteral("$MFT record unusable; trying its mirror"));
        DropRecordChunks();
        state_.MftRuns.clear();
        ok = LoadMftFrom(state_.MftMirrorSector);
    }
    // The $MFT's first run must start where the boot sector says it does.
    uint64_t first = 0;
    // This holds for the mirror's copy too, since it describes the main table and not the mirror.
    // Cluster 786432 at 8 sectors each must equal sector 6291456; a difference points to a
    // leftover record of another volume.
    if (ok && (state_.MftRuns.empty() || state_.MftRuns.front().Sparse ||
               !MulOk(state_.MftRuns.front().Lcn, state_.SectorsPerCluster, first) || first != state_.MftStartSector))
        ok = false;
    // NTFS reserves the first 16 records for its own files, so a table of 16 or fewer has no user
    // file to list.
    if (!ok || recordCount_ <= 16) {
        DropRecordChunks();
        state_.MftRuns.clear();
        recordCount_ = 0;
        visited_.clear();
        return false;
    }
    DropRecordChunks();  // read while the run list was still growing
    // One mark per record. Records 0 and 1 are the table and its mirror and are marked from the
    // start; the count is above 16 here, so both exist.
    visited_.assign(size_t(recordCount_), 0);
    visited_[0] = visited_[1] = 1;
    return true;
}

// ---- Driver ----

void NTFileSys::ScanVolume()
{
    // The placement is copied out and put back after the Reset, so the scan keeps its volume
    // whatever the reset clears.
    const uint16_t spc = recordSpc_;
    const uint64_t mft = recordMftStart_;
    const uint64_t start = volumeStartSector_, end = volumeEndSector_;
    const QString path = devicePath_;
    Reset();
    volumeStartSector_ = start;
    volumeEndSector_ = end;
    devicePath_ = path;
    bool usable = false;
    // With a usable cluster size and MFT start from the drive entry the scan can go on even if the
    // boot sector is gone; it is then read just for the sizes and the mirror.
    if (IsAcceptedSectorsPerCluster(spc) && mft != 0) {
        state_.SectorsPerCluster = spc;
        state_.MftStartSector = mft;
        // The boot sector still tells the record size, when it is readable.
        std::vector<uint8_t> sector(std::max<uint32_t>(sectorSize_, 512));
        if (Scan.Src && ReadSectorsFrom(*Scan.Src, volumeStartSector_, sector.data(), uint32_t(sector.size()),
                                        sectorSize_) == int(sector.size())) {
            if (auto b = ntfs::ParseBootSector(ByteView(sector.data(), sector.size()))) {
                if (b->RecordBytes) recordBytes_ = b->RecordBytes;
                if (b->IndexBlockBytes) indexBlockBytes_ = b->IndexBlockBytes;
                uint64_t mirr = 0;
                if (MulOk(b->MftMirrorCluster, spc, mirr)) state_.MftMirrorSector = mirr;
                NamePastSource(*b);
            }
        }
        // Set outside the boot sector check: with that sector unreadable, the preset record and
        // index block sizes are used.
        usable = true;
    } else {
        usable = ParseBootSector();
    }
    if (usable) usable = LoadMftRunList();
    if (usable) {
        RunScanPasses();
        return;
    }
    // Without a table there are no clusters to speak of, so one sector is taken as a cluster and
    // the raw-sector callback does the rest, if one is set. RestoreState knows such a state by
    // this flag.
    state_.BootDamaged = 1;
    state_.SectorsPerCluster = 1;
    LogSkip(QStringLiteral("NTFS structures unusable; scanning raw sectors"));
    if (carveVolume_) carveVolume_(*this);
}

// The order is fixed by what the passes hand on: the walk marks the records that the lost search
// then skips, and the free cluster list must stand before the carving callback runs. A stop ends
// the chain between passes.
void NTFileSys::RunScanPasses()
{
    QElapsedTimer t;
    t.start();
    MarkVisited(RootRecordNumber);
    WalkDirectory(RootRecordNumber, 0);
    // The index buffer serves the walk alone, so its memory goes back before the next pass.
    indexWindow_ = std::vector<uint8_t>();
    timings_.Walk = double(t.nsecsElapsed()) / 1e9;
    if (Stopping()) return;
    t.restart();
    SearchLostEntries();
    timings_.LostSearch = double(t.nsecsElapsed()) / 1e9;
    if (Stopping()) return;
    t.restart();
    BuildFreeClusterList();
    timings_.FreeList = double(t.nsecsElapsed()) / 1e9;
    t.restart();
    if (carveFree_ && !Stopping()) carveFree_(*this);
    timings_.Carving = double(t.nsecsElapsed()) / 1e9;
}

// Judges a file by its name. With no filter set, a name passes when something follows its last
// dot: "a.txt" passes, "a" and "a." do not.
bool NTFileSys::IsWanted(const QString& whole)
{
    const QString name = TypedName(whole).toString();
    if (!wanted_) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        return dot >= 0 && dot + 1 < name.size();
    }
    // A filter that looks at more than the extension must see each name; its answers cannot be
    // shared between names.
    if (!wantedByExtension_) return wanted_(name);
    // A volume holds few extensions and many names: one answer each.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The key includes the dot and is in upper case, so "a.jpg" and "b.JPG" share one answer.
    // Names without a dot share the empty key.
    const QString ext = dot >= 0 ? name.mid(dot).toUpper() : QString();
    auto it = wantedCache_.constFind(ext);
    if (it != wantedCache_.constEnd()) return it.value();
    const bool wanted = wanted_(name);
    // Damaged names can yield endless odd extensions. Past 4096 the answers are still right but
    // are worked out anew.
    if (wantedCache_.size() < 4096) wantedCache_.insert(ext, wanted);
    return wanted;
}

bool NTFileSys::WantedByEnabledFormats(const HeaderRecord* headers, const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    QString ext = name.mid(dot + 1);
    return IsWantedExtension(headers, ext);
}

// The second argument declares that the answer depends on the extension alone, which turns on the
// cache in IsWanted. Scan.Headers is looked up when a name is judged, not now.
void NTFileSys::UseEnabledFormats()
{
    SetWantedNameFilter([this](const QString& name) { return WantedByEnabledFormats(Scan.Headers, name); }, true);
}

// Creates the root item and announces the progress range, once per scan. It must run before the
// first item is stored, since the items hang below the root; calls after the first do nothing.
void NTFileSys::StartResults()
{
    if (resultsStarted_) return;
    resultsStarted_ = true;
    emit SetMaxProgressValue(ulong(recordCount_));
    emit SetProgressValue(1);
    Totals().Entries += 1;
    Totals().FoundFolders += 1;
    if (Store) Store->CreateRootItem(kReaderNtfs);
}

void NTFileSys::EntryStatus()
{
    emit SetStatusMsg();
    emit ProcessInfo(QString::number(Totals().Entries.load()) + QLatin1Char(' ') + tr("Entries Found"));
}

// The one place where found items enter the store. It returns false when the id is taken, and
// callers then must not count the item in the totals.
bool NTFileSys::StoreItem(FoundFileInfo& info, const QString& name)
{
    // One item per id: a stand-in folder and a record, or two stale index
    // entries, may name the same number; the first keeps it.
    if (!storedIds_.Insert(info.Id)) {
        LogSkip(QStringLiteral("Id %1 is listed already; \"%2\" not added again").arg(info.Id).arg(name));
        return false;
    }
    // The parents of later entries are checked against this set, so a folder has to enter it at
    // the moment it is stored.
    if (info.IsFolder()) addedFolderIds_.insert(uint64_t(info.Id));
    if (Store) Store->AddFoundItem(info, name, kReaderNtfs, 1);
    return true;
}

bool NTFileSys::AddFolderItem(int64_t id, int64_t parent, const QString& name, const uint32_t times[4], bool deleted)
{
    FoundFileInfo info;
    info.Id = id;
    info.Start = uint64_t(id);
    info.ParentId = parent;
    info.Attributes = kAttrFolder;
    info.IsDeleted = deleted ? 1 : 0;
    if (times) std::copy(times, times + 4, info.Times);
    if (!StoreItem(info, name)) return false;
    Totals().Entries += 1;
    Totals().FoundFolders += 1;
    EntryStatus();
    return true;
}

void NTFileSys::AddEntriesToResults()
{
    // Oldest first, so every folder follows its parent.
    for (const Pending& p : pending_) AddFolderItem(p.Id, p.ParentId, p.Name, p.Times, p.Deleted);
    // Folders waiting here have been stored now. HandleIndexEntry compares the size with its own
    // mark after the subfolder returns, so it notices that the list was drained.
    pending_.clear();
}

// ---- Directory walk ----

void NTFileSys::WalkDirectory(uint64_t n, int depth)
{
    // Reads the index of folder n and hands its entries to HandleIndexEntry, which calls back here
    // for subfolders. The large part of an index is in allocation blocks, the rest in the index
    // root inside the record; a small folder has just the root.
    if (Stopping()) return;
    // A limit on the recursion, and so on the stack, for trees that damage has made absurdly deep.
    if (depth > kMaxFolderDepth) {
        LogSkip(QStringLiteral("Folder %1: deeper than %2 levels, not walked").arg(n).arg(kMaxFolderDepth));
        return;
    }
    MarkVisited(n);
    std::vector<uint8_t> buf;
    const RecordStatus status = ReadRecord(n, buf);
    // A folder an index names whose record is gone (zeroed, overwritten).
    if (status == RecordStatus::NotRecord) ++damagedRecords_;
    if (status != RecordStatus::Ok) return;
    auto h = ParseRecordHeader(ByteView(buf.data(), buf.size()));
    if (!h) return;
    std::vector<LoadedAttr> attrs;
    Keep keep;
    GatherAttributes(n, buf, attrs, keep);
    static const std::u16string kI30 = u"$I30";
    const Attribute* root = nullptr;
    // "$I30" is the name NTFS gives the file name index of a folder. The root of an index is kept
    // inside the record, so a non-resident one is not accepted.
    for (const auto& la : attrs)
        if (la.Attr.Type == kAttrIndexRoot && la.Attr.Name == kI30 && !la.Attr.NonResident) root = &la.Attr;
    if (!root) return;
    IndexRootInfo info = ParseIndexRoot(root->Value);
    if (info.IndexedType != kAttrFileName) return;
    uint32_t blockBytes = info.BlockBytes;
    // The size must be a power of two from 512 up to kMaxRecordBytes. Anything else would spoil
    // the block arithmetic below, so the size from the boot sector is used in its place.
    if (blockBytes < 512 || blockBytes > kMaxRecordBytes || (blockBytes & (blockBytes - 1)))
        blockBytes = indexBlockBytes_;

    uint64_t expectedParent = n;
    std::vector<Run> runs;
    const Attribute* firstAlloc = nullptr;
    const bool haveAlloc = RunsOf(attrs, kAttrIndexAllocation, kI30, runs, &firstAlloc);
    // An allocation whose run list decodes to nothing maps no index blocks.
    if (haveAlloc && runs.empty())
        LogSkip(QStringLiteral("Folder %1: its index allocation maps no clusters; only its index root is read").arg(n));
    if (haveAlloc && !runs.empty()) {
        const uint64_t cb = uint64_t(state_.SectorsPerCluster) * sectorSize_;
        uint64_t mapped = 0;
        MulOk(runs.back().Vcn + runs.back().Length, cb, mapped);
        uint64_t volumeBytes = 0;
        MulOk(volumeSectorCount_, sectorSize_, volumeBytes);
        // Overlapping runs can map more than the volume holds; no index does.
        const uint64_t total = std::min(firstAlloc ? std::min(firstAlloc->DataSize, mapped) : mapped, volumeBytes);
        // The blocks are read a window at a time (a folder's runs are mostly
        // contiguous) and parsed before any entry is handled: the walk into
        // a subfolder reuses the window's buffer. A window that cannot be
        // read whole is read again block by block, so a bad sector costs
        // only its own block.
        const uint64_t windowBlocks =
            std::max<uint64_t>(1, (depth < kWideIndexDepth ? kIndexWindowBytes : kDeepIndexWindowBytes) / blockBytes);
        // What one index block gave. The entries are kept here because the block's bytes may be
        // overwritten as soon as a subfolder is walked.
        struct Block {
            uint64_t Off = 0;
            bool Unreadable = false;
            FixupResult Fixup = FixupResult::Ok;
            std::vector<IndexEntry> Entries;
        };
        std::vector<Block> blocks;
        for (uint64_t off = 0; off + blockBytes <= total && !Stopping();) {
            // A tail shorter than a block is not read. With 40960 bytes of 4096-byte blocks and a
            // window of 16 blocks or more, count is 10 and a single read does it.
            const uint64_t count = std::min(windowBlocks, (total - off) / blockBytes);
            const uint64_t bytes = count * blockBytes;
            if (indexWindow_.size() < bytes) indexWindow_.resize(size_t(bytes));
            bool failed = false;
            // This read does not count a failure, because the block-by-block reads below count
            // their own. A lone block goes straight to those, as reading it twice would gain
            // nothing.
            const bool whole = count > 1 && ReadRunsAt(runs, off, indexWindow_.data(), bytes, failed);
            blocks.assign(size_t(count), Block());
            for (uint64_t i = 0; i < count; ++i) {
                Block& b = blocks[size_t(i)];
                b.Off = off + i * blockBytes;
                uint8_t* block = indexWindow_.data() + i * blockBytes;
                if (!whole && !ReadThroughRuns(runs, b.Off, block, blockBytes)) {
                    b.Unreadable = true;
                    continue;
                }
                // Each block has its own update sequence, so one damaged block does not affect the
                // others of the window.
                b.Fixup = ApplyFixup(block, blockBytes, "INDX");
                if (b.Fixup == FixupResult::Ok) b.Entries = ParseIndexBlock(ByteView(block, blockBytes));
            }
            off += bytes;
            // Handled once the whole window is parsed: from the first subfolder on, indexWindow_
            // belongs to the deeper walk.
            for (const Block& b : blocks) {
                if (Stopping()) break;
                if (b.Unreadable) {
                    LogSkip(QStringLiteral("Folder %1: index block at %2 unreadable, skipped").arg(n).arg(b.Off));
                    continue;
                }
                if (b.Fixup == FixupResult::BadSignature) continue;  // a block never used
                if (b.Fixup != FixupResult::Ok) {
                    LogSkip(QStringLiteral("Folder %1: index block at %2 has a bad update sequence, skipped")
                                .arg(n)
                                .arg(b.Off));
                    continue;
                }
                for (const IndexEntry& e : b.Entries) {
                    if (Stopping()) break;
                    HandleIndexEntry(e, n, expectedParent, depth);
                }
            }
        }
    }
    for (const IndexEntry& e : info.Entries) {
        if (Stopping()) break;
        HandleIndexEntry(e, n, expectedParent, depth);
    }
}

// Decides what becomes of one folder entry. A folder is put in pending_ and walked at once, and is
// stored only when something wanted turns up below it; a wanted file first brings the waiting
// folders into the results and then itself. The checks before MarkVisited drop the entry and leave
// its record to the lost search.
void NTFileSys::HandleIndexEntry(const IndexEntry& e, uint64_t dir, uint64_t& expectedParent, int depth)
{
    // The closing entry of an index node has no name, just a link to further entries.
    if (!e.HasKey) return;
    const FileName& k = e.Key;
    // DOS short names repeat an entry that also has its long name.
    if (k.NameSpace == kNsDos) return;
    const uint64_t rec = e.Record;
    // Records 0 and 1 are the table and its mirror, and the root lists itself under the name ".";
    // following that one would walk the root again.
    if (rec == 0 || rec == 1 || rec == RootRecordNumber || k.ParentRecord == 0) return;
    if (rec >= recordCount_) return;  // no such record
    uint64_t volumeBytes = 0;
    MulOk(volumeSectorCount_, sectorSize_, volumeBytes);
    // A file cannot be as large as the volume that holds it, so such an entry is a damaged one.
    if (k.DataSize >= volumeBytes) return;
    // A record already met (a hard link, a stale copy of an entry, or a
    // folder naming its own ancestor) is not taken again.
    if (Visited(rec)) {
        if (k.IsDirectory()) LogSkip(QStringLiteral("Folder %1 names folder %2 again, not walked").arg(dir).arg(rec));
        return;
    }
    const QString name = NameOf(k.Name);
    if (name.isEmpty()) return;

    if (k.ParentRecord != expectedParent && !addedFolderIds_.count(k.ParentRecord) && k.ParentRecord < MaxRecordCount) {
        StartResults();
        Pending ref;
        ref.Id = int64_t(k.ParentRecord);
        ref.ParentId = int64_t(RootRecordNumber);
        ref.Name = QStringLiteral("REF-%1").arg(k.ParentRecord);
        pending_.push_back(ref);
        expectedParent = k.ParentRecord;
    }
    if (k.ParentRecord >= MaxRecordCount) return;

    // Marked before the name is judged, so an unwanted file is not met again by the lost search;
    // for a folder the mark also stops a loop through its own subtree.
    MarkVisited(rec);
    if (k.IsDirectory()) {
        Pending p;
        p.Id = int64_t(rec);
        p.ParentId = int64_t(k.ParentRecord);
        p.Name = name;
        SetTimes(p.Times, k.Created, k.Modified);
        // The list is a stack of the folders on the way down. For A\B\c.jpg it holds A, then A and
        // B; if B has nothing wanted, cutting back to the mark removes B and leaves A waiting.
        const size_t mark = pending_.size();
        pending_.push_back(std::move(p));
        WalkDirectory(rec, depth + 1);
        // Drop what this folder pushed, unless a drain already took it.
        if (pending_.size() > mark) pending_.resize(mark);
        return;
    }
    if (!IsWanted(name)) return;
    StartResults();
    // Parents go in first, as an item's parent must already be listed. The list is then empty, so
    // the next wanted file of this folder stores nothing twice.
    if (!pending_.empty()) AddEntriesToResults();
    FoundFileInfo info;
    info.Id = int64_t(rec);
    info.Start = rec;
    info.ParentId = int64_t(k.ParentRecord);
    info.Size = k.DataSize;
    SetTimes(info.Times, k.Created, k.Modified);
    info.Attributes = kAttrFile;
    info.ChainFlag = MarkOfFlags(k.FileAttributes);
    // The index values filled in above stay when the record is unreadable or has gone to another
    // file.
    RefineFromRecord(rec, k.ParentRecord, info);
    if (!StoreItem(info, name)) return;
    emit StepProgressBar();
    EntryStatus();
    Totals().Entries += 1;
    Totals().FoundFiles += 1;
    Totals().FoundBytes += info.Size;
}

// The copy of a file's name attribute in its folder's index is updated
// lazily: a file written after it was created can show size 0 there. The
// file's own record holds the truth, when it is still this file's.
void NTFileSys::RefineFromRecord(uint64_t n, uint64_t parent, FoundFileInfo& info)
{
    std::vector<uint8_t> buf;
    const RecordStatus status = ReadRecord(n, buf);
    if (status == RecordStatus::NotRecord) ++damagedRecords_;
    if (status != RecordStatus::Ok) return;
    auto h = ParseRecordHeader(ByteView(buf.data(), buf.size()));
    // A folder or an extension record under this number shows that the number was given out anew,
    // so nothing is taken from it.
    if (!h || h->IsDirectory() || h->BaseRecord != 0) return;
    std::vector<LoadedAttr> attrs;
    Keep keep;
    GatherAttributes(n, buf, attrs, keep);
    bool sameParent = false;
    const Attribute* data = nullptr;
    std::optional<StandardInfo> si;
    for (const auto& la : attrs) {
        const Attribute& a = la.Attr;
        if (a.Type == kAttrFileName && !a.NonResident) {
            // A file with hard links has a name for each folder it is in; one that names this
            // parent is enough to know it.
            if (auto f = ParseFileName(a.Value)) sameParent = sameParent || f->ParentRecord == parent;
        } else if (a.Type == kAttrStandardInformation && !a.NonResident && !si) {
            si = ParseStandardInfo(a.Value);
        } else if (a.Type == kAttrData && a.Name.empty() && !data && (!a.NonResident || a.StartVcn == 0)) {
            data = &a;
        }
    }
    if (!sameParent) return;  // the record now belongs to another file
    // A record no longer in use: the index entry outlived a deletion.
    if (!h->InUse()) info.IsDeleted = 1;
    uint64_t volumeBytes = 0;
    MulOk(volumeSectorCount_, sectorSize_, volumeBytes);
    if (data) {
        const uint64_t size = data->NonResident ? data->DataSize : data->Value.size();
        // An impossible size from a damaged record is ignored in favour of the one from the index.
        if (size < volumeBytes) info.Size = size;
    }
    if (si) {
        // The times and flags in the standard information are the ones NTFS keeps current, so they
        // replace the index copy.
        SetTimes(info.Times, si->Created, si->Modified);
        info.ChainFlag = MarkOfFlags(si->FileAttributes);
    }
}

// ---- Single records and the lost-entry search ----

bool NTFileSys::AddRecordEntry(uint64_t n, int64_t parent)
{
    std::vector<uint8_t> buf;
    if (ReadRecord(n, buf) != RecordStatus::Ok) return false;
    auto h = ParseRecordHeader(ByteView(buf.data(), buf.size()));
    if (!h) return false;
    std::vector<LoadedAttr> attrs;
    Keep keep;
    GatherAttributes(n, buf, attrs, keep);
    std::vector<FileName> names;
    std::optional<StandardInfo> si;
    const Attribute* data = nullptr;
    for (const auto& la : attrs) {
        const Attribute& a = la.Attr;
        if (a.Type == kAttrFileName && !a.NonResident) {
            if (auto f = ParseFileName(a.Value)) names.push_back(std::move(*f));
        } else if (a.Type == kAttrStandardInformation && !a.NonResident && !si) {
            si = ParseStandardInfo(a.Value);
        } else if (a.Type == kAttrData && a.Name.empty() && !data && (!a.NonResident || a.StartVcn == 0)) {
            data = &a;
        }
    }
    const FileName* fn = PreferredName(names);
    if (!fn) return false;
    const QString name = NameOf(fn->Name);
    // The root's own name is "."; another record of that name is listed.
    if (name.isEmpty() || (name == QLatin1String(".") && n == RootRecordNumber)) return false;

    FoundFileInfo info;
    info.Id = int64_t(n);
    info.Start = n;
    info.ParentId = int64_t(parent);
    if (si) {
        SetTimes(info.Times, si->Created, si->Modified);
        info.ChainFlag = MarkOfFlags(si->FileAttributes);
    } else {
        // Without standard information the times in the chosen name are the next best source.
        SetTimes(info.Times, fn->Created, fn->Modified);
    }
    info.IsDeleted = h->InUse() ? 0 : 1;
    if (h->IsDirectory()) {
        info.Attributes = kAttrFolder;
    } else {
        info.Attributes = kAttrFile;
        if (data) {
            info.Size = data->NonResident ? data->DataSize : data->Value.size();
            // The flags of the data stream overrule the mark taken from the file's attributes,
            // since they describe how the content itself is stored.
            if (data->NonResident && (data->Flags & 0x4000)) info.ChainFlag = 2;
            else if (data->NonResident && data->CompressionUnit) info.ChainFlag = 1;
        } else {
            // The data attribute may have been in an extension record that is gone; the size noted
            // with the name is then the one left.
            info.Size = fn->DataSize;
        }
        uint64_t volumeBytes = 0;
        MulOk(volumeSectorCount_, sectorSize_, volumeBytes);
        // The file is still listed, but with size 0 in place of one the volume could not hold.
        if (info.Size >= volumeBytes) info.Size = 0;
    }
    StartResults();
    if (!StoreItem(info, name)) return false;
    Totals().Entries += 1;
    if (info.IsFolder()) {
        Totals().FoundFolders += 1;
    } else {
        Totals().FoundFiles += 1;
        Totals().FoundBytes += info.Size;
    }
    EntryStatus();
    return true;
}

void NTFileSys::SearchLostEntries()
{
    // No marks means that no table was loaded or that this search has already run, since it clears
    // them at its end.
    if (visited_.empty()) return;
    lostFolderMade_ = false;
    lostDirectories_.clear();
    lostFiles_.clear();
    Totals().LostEntrySearch = true;
    std::vector<uint8_t> one;
    // The first 16 records belong to NTFS itself and are not offered as lost files.
    for (uint64_t first = 16; first < recordCount_ && !Stopping(); first += kLostChunkRecords) {
        const uint64_t count = std::min<uint64_t>(kLostChunkRecords, recordCount_ - first);
        bool any = false;
        for (uint64_t i = 0; i < count; ++i) any = any || !Visited(first + i);
        // A group the walk has covered in full is passed over without reading it from the disk.
        if (!any) continue;
        for (uint64_t i = 0; i < count && !Stopping(); ++i) {
            const uint64_t n = first + i;
            if (Visited(n)) continue;
            MarkVisited(n);
            // Through the scan's windows: the MFT is read in large runs, and
            // the add below finds the record still there.
            if (ReadRecord(n, one) != RecordStatus::Ok) continue;
            const uint8_t* rec = one.data();
            ByteView rv(rec, recordBytes_);
            auto h = ParseRecordHeader(rv);
            // An extension record is no file of its own; its attributes are gathered through its
            // base record.
            if (!h || h->BaseRecord != 0) continue;
            std::vector<FileName> names;
            for (const Attribute& a : ParseAttributes(rv))
                if (a.Type == kAttrFileName && !a.NonResident)
                    if (auto f = ParseFileName(a.Value)) names.push_back(std::move(*f));
            if (names.empty()) continue;
            const uint64_t parent = names.front().ParentRecord;
            if (parent == 0 || parent >= MaxRecordCount) continue;
            if (h->IsDirectory()) {
                // Lost folders are just noted with their parent here. They are stored when a
                // wanted file below them needs a place, so folders without one do not fill the
                // list.
                lostDirectories_[n] = parent;
            } else {
                const FileName* fn = PreferredName(names);
                if (!fn || !IsWanted(NameOf(fn->Name))) continue;
                // A deleted file of a folder the walk listed goes in now, while
                // its record is at hand; the others wait until every lost
                // folder is known.
                if (parent == RootRecordNumber || addedFolderIds_.count(parent)) AddRecordEntry(n, int64_t(parent));
                else lostFiles_.emplace_back(n, parent);
            }
        }
    }
    if (!Stopping()) AddLostFiles();
    lostFiles_.clear();
    lostDirectories_.clear();
    checkedDirectories_.clear();
    Totals().LostEntrySearch = false;
    // Frees one mark per record; nothing after this pass asks for them.
    visited_.clear();
}

void NTFileSys::AddLostFiles()
{
    for (const auto& [f, p] : lostFiles_) {
        if (Stopping()) return;
        int64_t parent = int64_t(p);
        if (p != RootRecordNumber && !addedFolderIds_.count(p))
            parent = KnownDirectory(p) ? PlaceLostDirectory(p) : FolderPlaceholder(p);
        AddRecordEntry(f, parent);
    }
}

// Stores folder d with the lost folders above it and returns the id its files should hang under.
// If 50 lies in 40, 40 in 30 and 30 in the root (5), the chain is 50, 40, 30 and the anchor 5;
// then 30 is stored under 5, 40 under 30, 50 under 40, and 50 is returned.
int64_t NTFileSys::PlaceLostDirectory(uint64_t d)
{
    // The chain of lost directories above d, d first, up to the first one
    // whose parent is present (the root, a stored folder, or a folder that
    // needs a stand-in).
    std::vector<uint64_t> chain;
    std::unordered_set<uint64_t> onChain;
    int64_t anchor = 0;
    for (uint64_t cur = d;;) {
        if (cur == RootRecordNumber || addedFolderIds_.count(cur)) {
            anchor = int64_t(cur);
            break;
        }
        // This folder's record failed to store on an earlier call; the place chosen then is used
        // again.
        if (auto it = placedUnder_.find(cur); it != placedUnder_.end()) {
            anchor = it->second;
            break;
        }
        if (!KnownDirectory(cur)) {
            anchor = FolderPlaceholder(cur);
            break;
        }
        auto it = lostDirectories_.find(cur);
        // Damaged parent references can form a ring, such as 40 in 50 and 50 in 40. The set
        // notices the second visit, and without it the loop would not end.
        if (!onChain.insert(cur).second || chain.size() >= size_t(kMaxFolderDepth)) {
            // A chain that loops back on itself, or one too deep to be
            // real: its outermost directory goes into the lost folders.
            LogSkip(
                QStringLiteral("Lost folder %1: parent chain %2 at folder %3; placed under the lost folders")
                    .arg(d)
                    .arg(chain.size() >= size_t(kMaxFolderDepth) ? QStringLiteral("too deep") : QStringLiteral("loops"))
                    .arg(chain.back()));
            MakeLostFolders();
            anchor = LostFoldersId;
            break;
        }
        chain.push_back(cur);
        // it is valid here: KnownDirectory returns true only for a folder that is in
        // lostDirectories_ or that it has just put there.
        cur = it->second;
    }
    // Outermost first, so every folder follows its parent.
    int64_t parent = anchor;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const uint64_t dir = *it;
        if (AddRecordEntry(dir, parent)) {
            parent = int64_t(dir);
        } else {
            // The folder's record cannot be stored: a stand-in of its number
            // keeps the entries below it reachable.
            parent = FolderPlaceholder(dir);
            placedUnder_[dir] = parent;
        }
    }
    return parent;
}

// Tells whether d has a usable folder record, and if so makes sure its parent is in
// lostDirectories_, which PlaceLostDirectory relies on.
bool NTFileSys::KnownDirectory(uint64_t d)
{
    if (lostDirectories_.count(d)) return true;
    // A folder the walk went through but did not store (none of its files
    // was wanted then) still has its record, its name and its parent: the
    // files deleted from it belong under it, not under a stand-in.
    if (!checkedDirectories_.insert(d).second) return false;
    std::vector<uint8_t> buf;
    if (d < 16 || ReadRecord(d, buf) != RecordStatus::Ok) return false;
    const ByteView rv(buf.data(), buf.size());
    auto h = ParseRecordHeader(rv);
    if (!h || !h->IsDirectory() || h->BaseRecord != 0) return false;
    for (const Attribute& a : ParseAttributes(rv)) {
        if (a.Type != kAttrFileName || a.NonResident) continue;
        auto f = ParseFileName(a.Value);
        if (!f) continue;
        if (f->ParentRecord == 0 || f->ParentRecord >= MaxRecordCount) return false;
        // The parent in the first readable name will do, as a folder has one place even if it also
        // has a short DOS name.
        lostDirectories_[d] = f->ParentRecord;
        return true;
    }
    return false;
}

void NTFileSys::MakeLostFolders()
{
    if (lostFolderMade_) return;
    StartResults();
    // The flag takes the result of the store, so it is set only when the folder was really added.
    lostFolderMade_ = AddFolderItem(LostFoldersId, int64_t(RootRecordNumber), tr("Lost Folder(s)"), nullptr, false);
}

int64_t NTFileSys::FolderPlaceholder(uint64_t p)
{
    if (addedFolderIds_.count(p)) return int64_t(p);
    MakeLostFolders();
    // The number is taken by an item that is not a folder (a damaged
    // parent reference): the entries go into the lost folders themselves.
    if (storedIds_.Contains(int64_t(p))) return LostFoldersId;
    if (!AddFolderItem(int64_t(p), LostFoldersId, tr("Folder") + QLatin1Char(' ') + QString::number(p), nullptr, false))
        return LostFoldersId;
    return int64_t(p);
}

// ---- Free clusters ----

bool NTFileSys::BuildFreeClusterList()
{
    // Turns the volume's cluster bitmap into runs of free clusters in freeRuns_, in rising order.
    // False means that no bitmap was found; unreadable parts of one just leave holes in the list.
    if (state_.MftRuns.empty()) return false;
    std::vector<uint8_t> buf;
    // Record 6 is the $Bitmap file of every NTFS volume, with one bit per cluster, set when the
    // cluster is in use.
    if (ReadRecord(6, buf) != RecordStatus::Ok) return false;
    std::vector<LoadedAttr> attrs;
    Keep keep;
    GatherAttributes(6, buf, attrs, keep);
    std::vector<Run> runs;
    const Attribute* first = nullptr;
    // Rounded up to whole bytes: 1,000,001 clusters need 125,001 bytes, and the spare bits of the
    // last byte are cut off below.
    const uint64_t bitmapBytes = (volumeClusters_ + 7) / 8;
    std::vector<uint8_t> residentCopy;
    bool resident = false;
    for (const auto& la : attrs)
        if (la.Attr.Type == kAttrData && la.Attr.Name.empty() && !la.Attr.NonResident) {
            residentCopy.assign(la.Attr.Value.data(), la.Attr.Value.data() + la.Attr.Value.size());
            resident = true;
        }
    if (!resident && !RunsOf(attrs, kAttrData, u"", runs, &first)) return false;
    emit ProcessInfo(tr("Searching critical information"));
    const uint64_t chunks = (bitmapBytes + kBitmapChunkBytes - 1) / kBitmapChunkBytes;
    emit SetMaxProgressValue(ulong(chunks));
    emit SetProgressValue(1);
    std::vector<uint8_t> chunk;
    // The run being built lives outside the loops, so a free stretch that crosses bytes or chunks
    // comes out as one run.
    FreeClusterRun open;
    bool isOpen = false;
    auto close = [&] {
        if (isOpen) freeRuns_.push_back(open);
        isOpen = false;
    };
    for (uint64_t off = 0; off < bitmapBytes; off += kBitmapChunkBytes) {
        const uint64_t n = std::min(kBitmapChunkBytes, bitmapBytes - off);
        chunk.assign(size_t(n), 0);
        bool ok = false;
        if (resident) {
            ok = off + n <= residentCopy.size();
            if (ok) std::copy(residentCopy.begin() + off, residentCopy.begin() + off + n, chunk.begin());
        } else {
            ok = ReadThroughRuns(runs, off, chunk.data(), n);
        }
        emit StepProgressBar();
        if (!ok) {
            // Unknown is not free: these clusters are left out of the list.
            LogSkip(QStringLiteral("$Bitmap bytes %1 to %2 unreadable; their clusters are not listed as free")
                        .arg(off)
                        .arg(off + n - 1));
            // The run must end before the gap. Left open, it would go on counting at the next
            // readable chunk and give wrong cluster numbers.
            close();
            continue;
        }
        for (uint64_t j = 0; j < n; ++j) {
            const uint8_t byte = chunk[size_t(j)];
            // Eight used clusters with no run to close change nothing; on a full volume this skips
            // most of the bit work.
            if (byte == 0xFF && !isOpen) continue;
            for (unsigned b = 0; b < 8; ++b) {
                // The lowest bit is the lowest cluster. Byte 10 with value 0xF3 has bits 2 and 3
                // clear, so clusters 82 and 83 are free and become the run {82, 2}.
                const uint64_t c = (off + j) * 8 + b;
                // Padding bits after the last cluster say nothing about real space.
                if (c >= volumeClusters_) break;
                if (byte & (1u << b)) {
                    close();
                } else if (isOpen) {
                    ++open.ClusterCount;
                } else {
                    open = {c, 1};
                    isOpen = true;
                }
            }
        }
    }
    // A free stretch that reaches the end of the volume has no used cluster after it to close it.
    close();
    return true;
}

// ---- Clusters the readable records own ----

void NTFileSys::AddOwnedRuns(ByteView record, std::vector<FreeClusterRun>& out) const
{
    // Adds the clusters of the record's non-resident attributes, named streams and indexes
    // included. The runs come in record order, neither sorted nor merged. Sparse ones are left
    // out, as they take no space.
    std::vector<Run> runs;
    for (const Attribute& a : ParseAttributes(record)) {
        if (!a.NonResident) continue;
        runs.clear();
        DecodeRunList(a.RunList, a.StartVcn, volumeClusters_, runs);  // what decodes is owned
        for (const Run& r : runs)
            if (!r.Sparse && r.Length) out.push_back({r.Lcn, r.Length});
    }
}

// Collects the clusters held by records in use, going by the records themselves and not by the
// bitmap. The table is read directly in groups, past the shared windows. The list may be used only
// when the result is true: after a stop it is incomplete.
bool NTFileSys::OwnedClusterRuns(std::vector<FreeClusterRun>& owned)
{
    owned.clear();
    ScratchBuffer chunk;
    std::vector<uint8_t> one;
    for (uint64_t first = 0; first < recordCount_ && !Stopping(); first += kLostChunkRecords) {
        const uint64_t count = std::min<uint64_t>(kLostChunkRecords, recordCount_ - first);
        chunk.Reset(size_t(count * recordBytes_));
        bool failed = false;
        const bool chunkOk = ReadRunsAt(state_.MftRuns, first * recordBytes_, chunk.data(), chunk.size(), failed);
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t* rec = chunk.data() + i * recordBytes_;
            if (!chunkOk) {
                // ReadRecordAlone has applied the fix-up already, so this branch copies the record
                // and must not apply it again; the other branch works on raw bytes.
                if (ReadRecordAlone(first + i, one) != RecordStatus::Ok) continue;
                std::copy(one.begin(), one.end(), rec);
            } else if (ApplyFixup(rec, recordBytes_, "FILE") != FixupResult::Ok) {
                continue;
            }
            const ByteView rv(rec, recordBytes_);
            auto h = ParseRecordHeader(rv);
            // Extension records are read on their own, so no attribute list is followed.
            if (h && h->InUse()) AddOwnedRuns(rv, owned);
        }
        if (owned.size() > kMaxOwnedRuns) {
            LogSkip(QStringLiteral("The MFT records name more than %1 runs; clusters in use are not carved")
                        .arg(kMaxOwnedRuns));
            // A partial list would make the clusters it lacks look unowned, so it is emptied and
            // the caller is told.
            owned.clear();
            return false;
        }
    }
    return !Stopping();
}

void NTFileSys::NamePastSource(const BootSectorInfo& boot)
{
    // The flag keeps this to one message per scan, even if more than one boot sector is looked at.
    if (volumePastSource_ || !Scan.Src || boot.BytesPerSector == 0) return;
    // The backup boot sector after the last counted sector is left out:
    // a volume that lacks only that still holds every cluster.
    uint64_t start = 0, claimed = 0, end = 0;
    // Both sides are compared in bytes: the start counts in the reader's sectors, the volume's
    // length in those of its boot sector. A sum too large for 64 bits is set to the maximum and so
    // counts as past the end.
    if (!MulOk(volumeStartSector_, sectorSize_, start) || !MulOk(boot.TotalSectors, boot.BytesPerSector, claimed) ||
        __builtin_add_overflow(start, claimed, &end))
        end = UINT64_MAX;
    const uint64_t held = Scan.Src->Size();
    if (end <= held) return;
    volumePastSource_ = RunsPastSource = true;
    // Counted as a read failure although nothing was read, so that a truncated image does not pass
    // for a scan without trouble.
    ++readFailures_;
    const QString text = QStringLiteral("%1: the NTFS volume at sector %2 runs past the end of the source: it takes %3 "
                                        "bytes, the source holds %4 from its start; what lies past the end is lost")
                             .arg(devicePath_)
                             .arg(volumeStartSector_)
                             .arg(claimed)
                             .arg(held > start ? held - start : 0);
    LogSkip(text);
}

// ---- Data of a found file ----

bool NTFileSys::GetFileData(uint64_t record, NtfsFileData& out, bool inOrder) const
{
    // Finds where the content of a record's unnamed stream lies: in the record itself, or in runs
    // on the volume. Nothing of the content on the volume is read here; the caller gets the run
    // list, the sizes and the mark. It works on a copy's access, so it neither counts failures nor
    // ends with the scan.
    out = NtfsFileData();
    CopyAccess access{*this, inOrder};
    std::vector<uint8_t> buf;
    if (access.ReadRecord(record, buf) != RecordStatus::Ok) return false;
    std::vector<LoadedAttr> attrs;
    Keep keep;
    GatherAttributesWith(access, record, buf, attrs, keep);
    for (const auto& la : attrs) {
        const Attribute& a = la.Attr;
        if (a.Type == kAttrData && a.Name.empty() && !a.NonResident) {
            // Small content sits in the record. The bytes are copied, since the views point into
            // local buffers that end with this call.
            out.Resident = true;
            out.ResidentBytes.assign(a.Value.data(), a.Value.data() + a.Value.size());
            out.Size = a.Value.size();
            out.InitializedSize = out.Size;
            return true;
        }
    }
    const Attribute* first = nullptr;
    // Without the piece that starts at cluster 0 the size is unknown, so the runs alone are not
    // enough.
    if (!RunsOf(attrs, kAttrData, u"", out.Runs, &first) || !first) return false;
    out.Size = first->DataSize;
    // NTFS treats what lies past the initialized size as zeros, whatever the clusters hold. A
    // damaged value above the data size is cut to it.
    out.InitializedSize = std::min(first->InitializedSize, first->DataSize);
    out.CompressionUnit = first->CompressionUnit;
    // Compressed by its flag: a sparse attribute carries a compression unit too.
    out.Mark = (first->Flags & 0x4000) ? 2 : ((first->Flags & 0x0001) && first->CompressionUnit ? 1 : 0);
    return true;
}
