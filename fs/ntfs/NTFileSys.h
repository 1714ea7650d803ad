#pragma once
// The NTFS reader: finds the volume's geometry, maps the master file table,
// walks the directory tree from the root through every index, searches the
// records the walk did not reach (deleted and lost entries), and lists the
// free clusters from the volume bitmap. Found entries go to a FoundItemStore
// from the scanning thread; progress goes out as signals.
//
// Sector numbers kept here are relative to the volume; every read adds
// VolumeStartSector. Cluster, sector and record numbers are 64-bit.

#include "carving/ScratchBuffer.h"
#include "fs/common/FsReader.h"
#include "fs/ntfs/MftWindows.h"
#include "fs/ntfs/NtfsParse.h"
#include "fs/ntfs/RecordIdSet.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class FoundItemStore;
struct HeaderRecord;
struct FoundFileInfo;

struct FreeClusterRun {
    uint64_t FirstCluster = 0;
    uint64_t ClusterCount = 0;
};

// Where a file's data lies, for preview and saving.
struct NtfsFileData {
    bool Resident = false;
    std::vector<uint8_t> ResidentBytes;  // content of resident data
    std::vector<ntfs::Run> Runs;         // non-resident runs, in VCN order
    uint64_t Size = 0;                   // data size in bytes
    uint64_t InitializedSize = 0;        // bytes written; past them the data reads as zeros
    uint16_t CompressionUnit = 0;        // log2 of clusters per compression unit; 0 not compressed
    uint8_t Mark = 0;                    // 0 plain, 1 compressed, 2 encrypted
};

// What an NTFS scan leaves in its reader that a saved scan keeps: the
// geometry and the $MFT's own runs, as the scan found them.
struct NtfsScanState {
    uint16_t SectorsPerCluster = 0;
    uint64_t MftStartSector = 0;   // volume-relative
    uint64_t MftMirrorSector = 0;  // volume-relative
    std::vector<ntfs::Run> MftRuns;
    uint8_t BootDamaged = 0;  // structures unusable: the volume was scanned sector by sector
    bool operator==(const NtfsScanState&) const = default;
};

class NTFileSys : public FsReader {
    Q_OBJECT
public:
    // Record numbers are store ids: they stay below the store's reserved
    // block (store/ReservedIds.h; checked in NTFileSys.cpp).
    static constexpr uint64_t MaxRecordCount = 0x7FFF0000ull;
    // The "Lost Folder(s)" folder: in the file-system range, above the
    // reserved block, so no record, reserved or carved id can equal it.
    static constexpr int64_t LostFoldersId = 0xFFFFFFFFll;
    static constexpr uint64_t RootRecordNumber = 5;
    static constexpr int kMaxFolderDepth = 256;
    // A folder's index blocks are read this many bytes at a time; folders
    // deeper than kWideIndexDepth read smaller windows, so the parsed
    // windows kept along a deep chain of folders stay small.
    static constexpr uint64_t kIndexWindowBytes = uint64_t(1) << 20;
    static constexpr uint64_t kDeepIndexWindowBytes = uint64_t(64) << 10;
    static constexpr int kWideIndexDepth = 8;

    explicit NTFileSys(QObject* parent = nullptr);
    ~NTFileSys() override;

    // The scanned volume: absolute first and last sector, the source path,
    // and what the partition map read (0 when unknown).
    void Initialize(uint64_t volumeStartSector, uint64_t volumeEndSector, const QString& devicePath,
                    uint16_t recordSectorsPerCluster = 0, uint64_t recordMftStartSector = 0);
    // The scan thread's form: endSector is one past the volume's last
    // sector, and the volume record (when there is one) gives the cluster
    // size and the $MFT start that the partition map read.
    void Initialize(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath) override;
    void SetStore(FoundItemStore* store) { Store = store; }
    // The type test of found files (the extension of an enabled format);
    // without one every name with an extension is wanted.
    // byExtension: the answer depends on the extension only, so the reader
    // asks once per extension and scan.
    void SetWantedNameFilter(std::function<bool(const QString&)> f, bool byExtension = false)
    {
        wanted_ = std::move(f);
        wantedByExtension_ = byExtension;
    }
    // The program's type test: the extension names a format switched on in
    // the active header records.
    static bool WantedByEnabledFormats(const HeaderRecord* headers, const QString& name);
    // Files are wanted by the enabled formats of the scan's header records.
    void UseEnabledFormats();
    // Carving passes, supplied by the layer that owns carving: the whole
    // volume sector by sector (NTFS unusable), and the free clusters.
    void SetCarvers(std::function<void(NTFileSys&)> carveVolume, std::function<void(NTFileSys&)> carveFree)
    {
        carveVolume_ = std::move(carveVolume);
        carveFree_ = std::move(carveFree);
    }

    // The whole scan on the calling thread.
    void ScanVolume() override;
    void Cleanup() override;

    // The volume opened again and the state as a saved scan left it. The
    // record and index sizes (not kept) come from the boot sector when it
    // still reads.
    void RestoreState(const VolumePlace& volume, const SourceHandle& source, NtfsScanState state);
    const NtfsScanState& State() const { return state_; }

    // Passes, public for tests.
    bool ParseBootSector();
    bool LoadMftRunList();
    void RunScanPasses();
    void WalkDirectory(uint64_t record, int depth = 0);
    void SearchLostEntries();
    bool BuildFreeClusterList();

    // Record access.
    enum class RecordStatus { Ok, Unmapped, ReadFailed, NotRecord, BadFixup };
    // Reads record n (fix-up applied) into buf (RecordBytes long).
    RecordStatus ReadRecord(uint64_t n, std::vector<uint8_t>& buf);
    // Byte offset of record n from the volume start (its first byte); false
    // when it is not mapped.
    bool RecordByteOffset(uint64_t n, uint64_t& offset) const;
    // The data of a found file (record = FoundFileInfo::Id). Safe beside a
    // running scan: it takes the record and its extensions from the scan's
    // windows when held, else reads them alone, writes nothing of the reader
    // but that cache, and is not ended by the scan's stop. inOrder: a pass
    // through many records in rising order (the scan's carving) fills the
    // windows, reading each once, instead of one read a record.
    bool GetFileData(uint64_t record, NtfsFileData& out, bool inOrder = false) const;
    // Frees the windows once the scan reads no more records (the carving of
    // free clusters reads none): a large MFT's windows would otherwise stay
    // beside the carver's buffers. A later pass in order fills them again.
    void ReleaseRecordWindows() { DropRecordChunks(); }

    // Geometry and state.
    uint16_t SectorsPerCluster() const { return state_.SectorsPerCluster; }
    uint32_t BytesPerSector() const { return sectorSize_; }
    uint64_t MftStartSector() const { return state_.MftStartSector; }
    uint64_t MftMirrorSector() const { return state_.MftMirrorSector; }
    uint32_t RecordBytes() const { return recordBytes_; }
    uint64_t RecordCount() const { return recordCount_; }
    uint64_t VolumeSectorCount() const { return volumeSectorCount_; }
    uint64_t VolumeStartSector() const { return volumeStartSector_; }
    const QString& DevicePath() const { return devicePath_; }
    const std::vector<ntfs::Run>& MftRuns() const { return state_.MftRuns; }
    bool RawSectorScan() const { return state_.BootDamaged != 0; }
    const std::vector<FreeClusterRun>& FreeClusterRuns() const { return freeRuns_; }
    // Seconds each pass of the last scan took (0 for one not run).
    struct PassTimings {
        double Walk = 0, LostSearch = 0, FreeList = 0, Carving = 0;
    };
    const PassTimings& Timings() const { return timings_; }
    // True when the scan met MFT records it could not read or make sense
    // of: files whose clusters the bitmap marks in use may have lost the
    // only record that names them.
    bool MetDamagedRecords() const { return damagedRecords_ != 0; }
    // The clusters that the in-use records that still read claim (every
    // non-resident attribute of each, the metadata files' too), as (first
    // cluster, count) runs in record order. Reads the whole MFT. False (and
    // logged) when stopped, or when the records name more runs than any
    // real volume has: then ownership is not known.
    bool OwnedClusterRuns(std::vector<FreeClusterRun>& owned);
    // The boot sector gives the volume more sectors than the source holds
    // (an image cut short, a partition past the disk's end).
    bool VolumePastSource() const { return volumePastSource_; }
    // What a damaged volume made the reader skip, one line each.
    const QStringList& Log() const { return log_; }
    uint64_t ReadFailures() const { return readFailures_; }

private:
    // Sets the volume's place without touching the source.
    void Place(uint64_t volumeStartSector, uint64_t volumeEndSector, const QString& devicePath,
               uint16_t recordSectorsPerCluster, uint64_t recordMftStartSector);
    struct Pending {
        int64_t Id = 0;
        int64_t ParentId = 0;
        QString Name;
        uint32_t Times[4] = {0, 0, 0, 0};
        bool Deleted = false;
    };
    struct LoadedAttr {
        ntfs::Attribute Attr;
        uint64_t Record = 0;
    };

    void Reset() override;
    void LogSkip(const QString& text);
    // Names a volume longer than its source, once, and counts it as a
    // failed read: the scan could not read the volume whole.
    void NamePastSource(const ntfs::BootSectorInfo& boot);
    // The non-resident runs of one record (fix-up applied) into out.
    void AddOwnedRuns(ByteView record, std::vector<FreeClusterRun>& out) const;
    // The scan's reads count their failures; the ...At forms count nothing
    // (readFailed tells the caller) and are a copy's.
    int64_t ReadVolumeBytes(uint64_t volumeByteOffset, void* buf, uint64_t size);
    int64_t ReadVolumeAt(uint64_t volumeByteOffset, void* buf, uint64_t size) const;
    bool ReadThroughRuns(const std::vector<ntfs::Run>& runs, uint64_t byteOffset, uint8_t* buf, uint64_t size);
    // Tells the source that these bytes (through runs) will be read soon.
    void AdviseRuns(const std::vector<ntfs::Run>& runs, uint64_t byteOffset, uint64_t size) const;
    bool ReadRunsAt(const std::vector<ntfs::Run>& runs, uint64_t byteOffset, uint8_t* buf, uint64_t size,
                    bool& readFailed) const;
    bool LoadMftFrom(uint64_t sector);
    // Attributes of a record and of the extension records its attribute list
    // names, those of the given types only.
    using Keep = std::vector<std::vector<uint8_t>>;
    bool GatherAttributes(uint64_t record, const std::vector<uint8_t>& buf, std::vector<LoadedAttr>& out, Keep& keep);
    // The same through an access: ScanAccess (the scan's reads) or
    // CopyAccess (a copy's, see GetFileData).
    struct ScanAccess;
    struct CopyAccess;
    template <class Access>
    static bool GatherAttributesWith(Access& access, uint64_t record, const std::vector<uint8_t>& buf,
                                     std::vector<LoadedAttr>& out, Keep& keep);
    bool ReadNonResident(const ntfs::Attribute& a, uint64_t maxBytes, std::vector<uint8_t>& out);
    bool ReadNonResidentAt(const ntfs::Attribute& a, uint64_t maxBytes, std::vector<uint8_t>& out,
                           bool& readFailed) const;
    bool RunsOf(const std::vector<LoadedAttr>& attrs, uint32_t type, const std::u16string& name,
                std::vector<ntfs::Run>& runs, const ntfs::Attribute** first) const;
    // The fix-up of a record read (read: the read succeeded).
    static RecordStatus FixRecord(std::vector<uint8_t>& buf, bool read);
    // Record n read alone, past the chunks; nothing logged or counted.
    RecordStatus ReadRecordAlone(uint64_t n, std::vector<uint8_t>& buf) const;
    // The same through the windows, filling them; nothing logged or counted.
    RecordStatus ReadRecordInOrder(uint64_t n, std::vector<uint8_t>& buf) const;

    bool IsWanted(const QString& name);
    // The raw bytes of record n (no fix-up); false when they cannot be read.
    bool ReadRecordBytes(uint64_t n, uint8_t* out);
    void DropRecordChunks();
    bool Visited(uint64_t n) const { return n < visited_.size() && visited_[size_t(n)]; }
    void MarkVisited(uint64_t n)
    {
        if (n < visited_.size()) visited_[size_t(n)] = 1;
    }
    void StartResults();
    void EntryStatus();
    // Hands an item to the store unless its id is there already.
    bool StoreItem(FoundFileInfo& info, const QString& name);
    bool AddFolderItem(int64_t id, int64_t parent, const QString& name, const uint32_t times[4], bool deleted);
    void AddEntriesToResults();
    void HandleIndexEntry(const ntfs::IndexEntry& e, uint64_t dir, uint64_t& expectedParent, int depth);
    bool AddRecordEntry(uint64_t n, int64_t parent);
    void RefineFromRecord(uint64_t n, uint64_t parent, FoundFileInfo& info);
    void AddLostFiles();
    // Makes lost directory d present, its missing ancestors first; returns
    // the id its entries go under.
    int64_t PlaceLostDirectory(uint64_t d);
    // True when d is a folder whose parent is known: one the search met, or
    // a folder's record read now (its parent then joins lostDirectories_).
    bool KnownDirectory(uint64_t d);
    void MakeLostFolders();
    // The "Folder N" stand-in of a missing folder; returns the id to file under.
    int64_t FolderPlaceholder(uint64_t p);

    std::function<bool(const QString&)> wanted_;
    bool wantedByExtension_ = false;
    QHash<QString, bool> wantedCache_;  // upper-cased ".EXT" -> wanted
    std::function<void(NTFileSys&)> carveVolume_;
    std::function<void(NTFileSys&)> carveFree_;

    QString devicePath_;
    uint32_t sectorSize_ = 512;
    uint64_t volumeStartSector_ = 0;
    uint64_t volumeEndSector_ = 0;
    uint64_t volumeSectorCount_ = 0;
    uint16_t recordSpc_ = 0;
    uint64_t recordMftStart_ = 0;

    NtfsScanState state_;
    uint32_t recordBytes_ = 1024;
    uint32_t indexBlockBytes_ = 4096;
    uint64_t volumeClusters_ = 0;
    uint64_t recordCount_ = 0;
    std::vector<uint8_t> visited_;

    std::vector<Pending> pending_;
    std::unordered_set<uint64_t> addedFolderIds_;
    RecordIdSet storedIds_;                                   // every id handed to the store
    std::unordered_map<uint64_t, int64_t> placedUnder_;       // lost folder not storable -> its stand-in
    std::unordered_map<uint64_t, uint64_t> lostDirectories_;  // record -> parent
    std::unordered_set<uint64_t> checkedDirectories_;         // records KnownDirectory has read
    std::vector<std::pair<uint64_t, uint64_t>> lostFiles_;    // (record, parent)
    bool lostFolderMade_ = false;
    bool resultsStarted_ = false;
    std::vector<FreeClusterRun> freeRuns_;

    // The scan's MFT reads, in windows; copies for preview and saving take
    // a record from there when it is held, else read it alone.
    mutable MftWindows mft_;            // a cache, guarded within
    mutable KeptRecords kept_;          // the same
    std::vector<uint8_t> indexWindow_;  // the walk's index blocks, one window at a time

    PassTimings timings_;
    QStringList log_;
    uint64_t readFailures_ = 0;
    uint64_t damagedRecords_ = 0;
    bool volumePastSource_ = false;
};
