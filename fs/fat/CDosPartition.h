#pragma once
// The FAT12/16/32 reader: boot sector and its backup, allocation-table
// copies, cluster chains and the cluster status map, the directory walk with
// deleted entries, and the pass over deleted folders whose parent is gone.

#include "fs/common/FsReader.h"
#include "fs/fat/FatLayout.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct CarvingSetup;
struct FreeRun;

// What a FAT scan leaves in its reader, and all that a saved scan keeps of
// it: the boot geometry, the table copy the scan loaded and which one it was.
// The scan-information file holds every field but RootCluster, NumberOfFats
// and BytesPerSector, which a restore takes from the boot sector again.
struct FatScanState : FatBootInfo {
    uint8_t FatState = 2;       // 0 the first copy, 1 the second, 2 none usable
    uint64_t ClusterCount = 0;  // table entries the reader works with
    std::vector<uint8_t> FatBuffer;
    uint8_t BootDamaged = 0;  // no valid boot sector: sector numbers are absolute
    bool operator==(const FatScanState&) const = default;
};

class CDosPartition : public FsReader, public FatScanState {
    Q_OBJECT
public:
    explicit CDosPartition(QObject* parent = nullptr);

    // The last scan's boot sector counts more sectors than the source holds.
    bool VolumePastSource = false;
    // Sectors the last scan carved one by one (no usable boot sector); 0 otherwise.
    uint64_t CarvedSectors = 0;

    void Initialize(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath) override;
    void ScanVolume() override;
    void Cleanup() override;
    void Reset() override;

    // The volume opened again and the state as a saved scan left it. The
    // geometry the state does not keep comes from the boot sector when it
    // still reads, else 2 tables.
    void RestoreState(const VolumePlace& volume, const SourceHandle& source, FatScanState state);

    // ---- Boot sector ----
    void ApplyBootInfo(const FatBootInfo& info);

    // ---- Allocation tables ----
    void SelectFatCopy();
    // Whether the two copies are equal; otherwise the first differing sector.
    bool CompareFatCopies(uint32_t& firstDifferingSector);
    // Suspicious entries of a copy (0 or 1) from fromSector to its end.
    uint32_t VerifyFatCopy(uint32_t fromSector, int copyIndex);
    void UseFatCopy(uint8_t state);
    bool LoadFat();

    // ---- Chains and the status map ----
    std::vector<uint32_t> FollowFatChain(uint32_t firstCluster) const;
    std::vector<uint32_t> GetClusterChain(uint32_t firstCluster, int64_t size, bool contiguous) const;
    // Clusters of the chain from firstCluster, counted up to limit.
    uint64_t ChainLengthUpTo(uint32_t firstCluster, uint64_t limit) const;
    // A live file whose chain is longer than its size needs is sized by its
    // format over the chain, or takes the chain's length; both are named.
    void SizeFromChain(FoundFileInfo& record, const char16_t* name);
    void PrepareClusterStatusMap();
    // The map of clusters in use, from the table; no progress shown.
    void BuildClusterStatusMap();
    void MarkClusterFound(uint64_t cluster);
    // Whether the status map marks the cluster in use (or found).
    bool ClusterInUse(uint64_t cluster) const;
    uint64_t ClusterToSector(uint64_t cluster) const;
    bool ReadClusterSectors(uint64_t cluster, uint32_t k, uint32_t count, void* buffer);
    uint64_t DataClusters() const;

    // ---- Directory entries ----
    // 0 not an entry, 1 an entry to parse, 2 a part to skip.
    int ValidateDirEntry(ByteView entry, uint64_t highestCluster, uint64_t& probedCluster);
    bool ParseDirEntry(ByteView buffer, uint64_t offset, FoundFileInfo& record, int64_t previousCluster, char16_t* name,
                       uint64_t directoryCluster);

    // ---- Walk ----
    void ScanDirectories();
    void ScanLostFolders();

    // ---- Carving of free space ----
    // Raw sector scan of a volume without a usable boot sector.
    void CarveVolume();
    // The clusters the status map marks free, past those where the walk
    // found a deleted file.
    void CarveFreeClusters();

    // The state as a saved scan keeps it.
    const FatScanState& State() const { return *this; }

    // Derived from the geometry.
    uint64_t DataSectorCount = 0;
    uint64_t DataStart = 0;

    // 0 free, 1 in use, 2 the first cluster of a deleted file the walk found.
    // Written under statusMutex_ once a scan has begun.
    std::vector<uint8_t> ClusterStatusMap;
    int64_t NextId = 2;

    // Deepest folder nesting walked. Loops end at the walked clusters; this
    // only keeps a hostile volume's nesting within the thread's stack (a
    // level takes about 2 KB of it), far past what any card holds.
    static constexpr int kMaxDepth = 2048;
    // Most deleted folders queued in one scan.
    static constexpr size_t kMaxQueued = 1u << 20;
    // Most walked folders whose names are kept for the lost-folder pass.
    static constexpr size_t kMaxRemembered = 1u << 16;

private:
    // The carving of this volume: its range, source and filing.
    CarvingSetup CarvingBase() const;
    struct QueuedFolderNode {
        int64_t ParentId = 0;
        uint64_t DirCluster = 0;
        int64_t PrevCluster = -1;
        uint64_t Offset = 0;
        uint64_t FirstCluster = 0;
        bool Removed = false;
    };
    struct AddedFolderNode {
        uint64_t FirstCluster = 0;
        int64_t Id = 0;
    };

    // The boot sector, else its backup: true with the first whose geometry
    // can be scanned; otherwise info holds the last one read (read: any was).
    bool ReadBootInfo(FatBootInfo& info, bool& read);
    // Sectors (of the reader's unit) that a boot sector counts; 0 when it names no unit.
    uint64_t ClaimedSectors(ByteView boot) const;
    // Whether every table copy past the second that the boot sector counts
    // begins where the count puts it.
    bool CopiesStandWhereSaid(const FatBootInfo& info);
    // Says that the volume runs past the end of its source, and counts it as a failed read.
    void NotePastSource(uint64_t claimed);
    uint64_t bootClaimedSectors_ = 0;   // of the boot sector ReadBootInfo took
    bool bootTablesMisplaced_ = false;  // a boot sector was refused for where it puts its tables
    // The geometry of a volume carved sector by sector: one sector per
    // cluster, no tables.
    FatBootInfo SectorGeometry(FatBootInfo b) const;

    uint64_t CopySector(int copyIndex) const { return ReservedSectors + uint64_t(copyIndex) * FatSectors; }
    uint32_t ClusterBytes() const { return uint32_t(SectorsPerCluster) * SectorSize; }
    uint64_t FixedRootSector() const { return ReservedSectors + uint64_t(NumberOfFats) * FatSectors; }
    uint32_t LoadedFatSectors() const;
    bool FirstSectorIsDirectory(uint64_t cluster, bool needDotDot);

    void WalkFixedRoot();
    void WalkRootChain(uint32_t rootCluster);
    void WalkDirectory(int64_t folderId, uint64_t firstCluster, bool singleCluster, int depth);
    // baseOffset: where the buffer starts inside its cluster.
    struct DirPass {
        bool Strict = false;   // each entry checked (a root; after an end mark; a folder without its dots)
        bool EndMet = false;   // an entry whose first byte is 0 was met
        bool Root = false;     // the root: no directory cluster for the guesses of deleted entries
        bool StepEach = true;  // a progress step per entry
    };
    void ParseDirBuffer(ByteView buffer, const FoundFileInfo& record, int64_t previousCluster, uint64_t cluster,
                        uint64_t baseOffset, int depth, DirPass& pass);
    void HandleEntry(FoundFileInfo& record, char16_t* name, uint64_t dirCluster, int64_t prevCluster, uint64_t offset,
                     int depth, bool stepProgress);
    void ProbeLostFolder(int64_t folderId, uint64_t cluster, int depth);
    void AddPendingFolders();
    void PopFolderRecord(int64_t id);
    void QueueDeletedFolder(const FoundFileInfo& record, uint64_t dirCluster, int64_t prevCluster, uint64_t offset);
    bool IsFolderAdded(uint64_t cluster) const;
    bool IsFolderQueued(uint64_t cluster) const;
    void UnqueueFolder(uint64_t cluster);
    void ReportFile(FoundFileInfo& record, const char16_t* name, bool stepProgress);
    void RememberFolder(const FoundFileInfo& record, const char16_t* name);
    void AddMissingParents(int64_t parentId);
    // A live entry's first cluster and size, for the clusters it owns.
    void NoteOwned(uint64_t firstCluster, uint64_t size, bool folder);
    // The runs of clusters the listed entries and the root own.
    std::vector<FreeRun> OwnedRuns() const;

    std::deque<QueuedFolderNode> queue_;
    std::unordered_set<uint64_t> queuedClusters_;
    std::vector<AddedFolderNode> added_;
    std::unordered_set<uint64_t> addedClusters_;
    std::unordered_set<int64_t> addedIds_;
    // Directory clusters walked in this scan and those on the current path:
    // a folder entry that leads back into either is not walked again.
    std::unordered_set<uint64_t> walked_;
    std::vector<uint64_t> walkFound_;
    // Walked folders by id: the names of a deleted tree's folders.
    std::unordered_map<int64_t, FileRecordNode> folderRecords_;
    // Eight bytes a live entry: a FAT cluster number and size fit 32 bits.
    // A folder is kept with size 0 (it owns its chain, or one cluster).
    struct OwnedEntry {
        uint32_t First = 0;
        uint32_t Size = 0;
    };
    std::vector<OwnedEntry> owned_;
    // Entries a damaged volume gives wider fields; hardly ever any.
    std::vector<std::pair<uint64_t, uint64_t>> ownedWide_;
    // The walk lost entries: a directory cluster unreadable, a first sector
    // zeroed, entries past an end mark. The clusters nobody owns are carved.
    bool damaged_ = false;
    // Guards ClusterStatusMap between the walk's marks and the copies of
    // preview and saving; never held across a read.
    mutable std::mutex statusMutex_;
};
