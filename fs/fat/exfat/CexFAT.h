#pragma once
// The exFAT reader: boot sector (or its backup), allocation table, allocation
// bitmap, and a walk of the directory tree for live and deleted entry sets.
// Found files go to the found-item store; folders are added only on the way
// to a found file. After the walk the free clusters are carved (a volume
// without a usable boot region is carved sector by sector instead). The
// table and the bitmap are kept in memory, bounded by the volume's cluster
// count and a cap, and stay after the scan for preview and saving until
// Cleanup. Copies of both are also written to the temporary files "exFat"
// (the table) and "ClusterMap" (one byte per cluster, 1 in use) in the
// program's private temporary folder, for the code that reads them; lookups
// are served from memory.

#include "fs/common/FsReader.h"
#include "fs/fat/exfat/ExFatParse.h"
#include "store/FoundFileInfo.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct CarvingSetup;
struct FreeRun;
struct DriveRecord;
class FoundItemStore;
struct HeaderRecord;

// What an exFAT scan leaves in its reader, and all that a saved scan keeps
// of it, in the scan-information file's order.
struct ExFatScanState {
    uint32_t SectorsPerCluster = 0;
    uint32_t UsedClusterCount = 0;  // clusters the allocation bitmap marks in use
    uint8_t FsVariant = 3;          // the file-system byte of exFAT
    uint8_t FatState = 0;           // 0 the table is used, 2 not (chains are contiguous runs)
    uint32_t FatLength = 0;         // sectors
    uint32_t RootCluster = 0;
    uint32_t FatOffset = 0;  // sectors from the volume start
    uint32_t ClusterCount = 0;
    std::vector<uint32_t> Fat;  // entries 0 .. ClusterCount + 1, or none
    uint8_t BootDamaged = 0;    // no usable boot region: sector numbers are absolute
    bool operator==(const ExFatScanState&) const = default;
};

class CexFAT : public FsReader, public ExFatScanState {
    Q_OBJECT
public:
    // A deleted folder met in a walk, walked by the lost-folder pass.
    struct QueuedFolderNode {
        uint32_t FirstCluster = 0;
        int64_t ParentId = 0;
        ExFatEntrySet Set;
        int64_t Id = 0;
    };

    static constexpr unsigned WideNameLength = 260;
    // In-memory caps: a volume above them is walked without the table
    // (contiguous runs) or without a cluster map.
    static constexpr uint64_t kMaxFatBytes = uint64_t(256) << 20;
    static constexpr uint64_t kMaxBitmapBytes = uint64_t(64) << 20;
    static constexpr uint64_t kMaxDirectoryBytes = uint64_t(256) << 20;  // the format's own limit
    // Loops end at the walked folders; the depth cap only keeps a hostile
    // volume's nesting within the thread's stack, far past any card's.
    static constexpr unsigned kMaxDepth = 2048;
    static constexpr size_t kMaxQueuedFolders = 1u << 16;

    CexFAT();
    ~CexFAT() override;

    void Reset() override;
    void Initialize(uint64_t startSector, uint64_t endSector, DriveRecord* volume, const QString& devicePath) override;
    void Cleanup() override;

    // The volume opened again and the state as a saved scan left it; the
    // cluster heap's offset (not kept) is read from the boot region again.
    void RestoreState(const VolumePlace& volume, const SourceHandle& source, ExFatScanState state);
    const ExFatScanState& State() const { return *this; }

    // The whole scan on the calling thread. When neither boot region is
    // usable, BootDamaged is set and the volume is carved sector by sector.
    void ScanVolume() override;

    // Boot region at a volume-relative sector: the boot sector checked and the
    // checksum of its region verified.
    bool ReadBootRegion(uint64_t sector, ExFatBoot& boot);
    bool ParseBootSector(ByteView sector);

    // Sector and cluster access (FsReader::ReadSectors); sectors are
    // volume-relative unless BootDamaged.
    uint64_t ClusterToSector(uint32_t cluster) const;
    bool ReadClusterSectors(uint32_t cluster, uint16_t k, void* buffer, uint32_t count);
    uint32_t ClusterBytes() const { return SectorsPerCluster * SectorSize; }
    bool IsValidCluster(uint64_t k) const { return k >= 2 && k <= uint64_t(ClusterCount) + 1; }

    // Allocation table and bitmap.
    void CheckFat();
    bool BuildClusterMap();
    std::vector<uint32_t> FollowFatChain(uint32_t firstCluster) const;
    std::vector<uint32_t> ContiguousRun(uint32_t firstCluster, uint64_t size) const;
    std::vector<uint32_t> GetClusterChain(uint32_t firstCluster, uint64_t size, bool contiguous) const;
    bool IsClusterAllocated(uint32_t cluster) const;

    // Carving of free space: every sector of the scanned range (no usable
    // boot region), or the clusters the bitmap marks free past those where
    // the walk found a deleted file.
    void CarveVolume();
    void CarveFreeClusters();
    // The temporary files; empty when none was written.
    QString FatTempFilePath() const { return FatTempPath; }
    QString ClusterMapFilePath() const { return ClusterMapPath; }
    uint64_t UnreadableSectorCount = 0;  // met by the carving
    // The boot sector gives a volume longer than the source (named once).
    bool VolumePastSource = false;
    // Sectors the last scan carved one by one (no usable boot region); 0 otherwise.
    uint64_t CarvedSectors = 0;

    // Directory walk.
    void ScanDirectories();
    void WalkDirectory(bool noFatChain, int64_t folderId, uint32_t firstCluster, uint64_t dataLength, bool deletedWalk,
                       unsigned depth);
    void ScanLostFolders();
    void RememberWalkedFolder(const FoundFileInfo& record, const char16_t* name);
    void AddMissingParents(int64_t parentId);

    // Type test of found files.
    static bool IsWantedFileName(const HeaderRecord* headers, const char16_t* name);
    static bool IsWantedExtension(const HeaderRecord* headers, QString& extension);
    static int TerminatedNameLength(const char16_t* name);

    // Pending folder records.
    void AddFileRecord(const FoundFileInfo& record, const char16_t* name);
    void PopFileRecord();
    void AddPendingFolders();
    const FileRecordList& PendingFolders() const { return PendingRecords; }

    // The program's private temporary folder for the table and map copies;
    // empty: none are written.
    QString TempPath;

    // Geometry and state, kept after the scan (the source, its first sector
    // and sector size are FsReader's).
    uint64_t EndSector = 0;
    uint64_t VolumeLength = 0;
    uint8_t UsedBackupBoot = 0;
    uint32_t HeapOffset = 0;
    uint32_t BitmapCluster = 0;
    int64_t NextId = 0;
    uint64_t UnreadableClusterCount = 0;

    uint32_t ClusterHeapOffset() const { return HeapOffset; }

private:
    // The carving of this volume over sectorCount sectors: source and filing.
    CarvingSetup CarvingBase(uint64_t sectorCount) const;
    std::vector<uint8_t> ReadDirectory(uint32_t firstCluster, bool noFatChain, uint64_t dataLength,
                                       bool firstClusterOnly);
    void ScanDirectoryBuffer(ByteView dir, int64_t folderId, bool inRoot, bool deletedWalk, unsigned depth);
    void HandleEntrySet(const ExFatEntrySet& set, int64_t id, int64_t folderId, bool deletedWalk, unsigned depth);
    void ReportFile(FoundFileInfo& record, const char16_t* name);
    void FillRecord(const ExFatEntrySet& set, int64_t id, int64_t parentId, bool deleted, FoundFileInfo& r) const;
    int64_t TakeId();
    void QueueFolder(const ExFatEntrySet& set, int64_t id, int64_t parentId);
    void FindBitmapCluster();
    void WriteFatTempFile();
    void WriteClusterMapFile();
    void RemoveTempFiles();
    void NamePastSource();
    // A live folder's clusters over the length its stream entry gives; past
    // a damaged table, found by their contents.
    std::vector<uint32_t> DirectoryChain(uint32_t firstCluster, uint64_t length);
    // Clusters read past a folder's last found one before its search ends.
    static constexpr uint64_t kDirectoryLookAhead = 65536;
    // A live entry's data (or a folder's, the bitmap's, the up-case table's):
    // the clusters it owns.
    void NoteOwned(uint32_t firstCluster, uint64_t length, bool contiguous);
    std::vector<FreeRun> OwnedRuns() const;
    struct OwnedData {
        uint32_t First = 0;
        uint64_t Length = 0;
        bool Contiguous = false;
    };
    std::vector<OwnedData> Owned;
    // The walk lost entries (a directory cluster unreadable, sound entries
    // past an end mark): the clusters in use that nobody owns are carved.
    bool WalkDamaged = false;

    std::vector<uint8_t> ClusterMap;  // allocation bitmap, bit k for cluster k + 2
    uint64_t BitmapLength = 0;
    std::unordered_set<uint32_t> AddedFolderClusters;
    std::unordered_set<int64_t> AddedFolderIds;
    std::unordered_set<uint32_t> WalkedFolders;
    // First clusters of the live folders that the directories read so far
    // list: a folder rebuilt past a damaged table stops at another's.
    std::unordered_set<uint32_t> ListedFolders;
    static constexpr size_t kMaxListedFolders = size_t(1) << 20;
    // Every folder walked but not (yet) in the store, so a lost folder below
    // one of them is filed under its real path, not under a made-up parent.
    std::unordered_map<int64_t, FileRecordNode> WalkedFolderRecords;
    std::deque<QueuedFolderNode> DeletedFolderQueue;
    std::unordered_set<uint32_t> QueuedClusters;
    bool RootMade = false;
    uint64_t ScanRangeSectors = 0;    // as Initialize got it; the raw scan's range
    std::vector<uint32_t> WalkFound;  // first clusters of deleted files the walk reported
    QString FatTempPath;
    QString ClusterMapPath;
};
