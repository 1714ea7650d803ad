#pragma once
// Carving of free space for the file-system readers (FAT, exFAT, NTFS): the
// raw sector scan of a volume whose boot sectors are unusable and the scan of
// the clusters the file system marks as free, both run by the carving
// engine's one dispatcher and loop (RawFileSys::CarveUnits); this class adds
// what the readers need of it: the geometry and free test, the sizing of
// user records, and the filing of carved files under "Raw Files" and one type
// folder per type label. What differs between the readers (geometry, the
// free test, folder capacity, root id, texts) is in CarvingSetup.
//
// Reads: one per step of at most 2,048 sectors, never past the volume's
// last sector; an unreadable sector is logged, counted and not examined.
// Ids: the "Raw Files" and type folders take ids of the store's carved range,
// carved files kCarvedFileIdBase + their first sector, so no carved item
// shares an id with a file-system record.

#include "carving/CarveSink.h"
#include "carving/RawFileSys.h"
#include "core/ScanContext.h"
#include "store/FoundFileInfo.h"
#include "store/ReservedIds.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class FoundItemStore;
class FsReader;
struct HeaderRecord;
struct SourceStop;

// The progress interface of a reader, as plain callbacks (any may be empty).
struct CarvingProgress {
    std::function<void(ulong)> SetMaxProgressValue;
    std::function<void(ulong)> SetProgressValue;
    std::function<void(const QString&)> ProcessInfo;
    std::function<void(const QString&, const QString&, const QString&)> ProcessInfo3;
    std::function<void()> SetStatusMsg;
    std::function<void()> StepProgressBar;

    // The same-named signals of a reader (FsReader, CexFAT).
    template <class R>
    static CarvingProgress Of(R* r)
    {
        CarvingProgress p;
        p.SetMaxProgressValue = [r](ulong v) { emit r->SetMaxProgressValue(v); };
        p.SetProgressValue = [r](ulong v) { emit r->SetProgressValue(v); };
        p.ProcessInfo = [r](const QString& t) { emit r->ProcessInfo(t); };
        p.ProcessInfo3 = [r](const QString& t, const QString& e, const QString& l) { emit r->ProcessInfo(t, e, l); };
        p.SetStatusMsg = [r] { emit r->SetStatusMsg(); };
        p.StepProgressBar = [r] { emit r->StepProgressBar(); };
        return p;
    }
};

// A run of free clusters [First, First + Count).
struct FreeRun {
    uint64_t First = 0;
    uint64_t Count = 0;
};

// Which clusters the free-cluster scan examines: a table lookup, or for runs
// one merged sweep (the scan asks in rising order; a cursor follows it).
class FreeClusterTest {
public:
    // Every cluster (no free-space information).
    static FreeClusterTest All();
    // None.
    static FreeClusterTest Nothing();
    // map[c] == 0 is free; clusters at or past len are free. Not owned.
    static FreeClusterTest ByteMap(const uint8_t* map, size_t len);
    // Bit (c - base) of bits (least significant first) set is in use; clusters
    // outside the bits are free. Not owned.
    static FreeClusterTest BitMap(const uint8_t* bits, uint64_t bitCount, uint64_t base);
    // Free exactly inside the runs (copied, sorted, merged).
    static FreeClusterTest Runs(std::vector<FreeRun> runs);

    // Clusters that count as in use whatever the table says: where the walk
    // found a deleted file, so that it is not listed a second time.
    void Exclude(std::vector<uint64_t> clusters);
    // The same for whole runs of clusters (a deleted file's extents), taken
    // out of a Runs test; the other tests exclude each run's first cluster.
    void ExcludeRuns(std::vector<FreeRun> taken);

    // Carving of clusters in use that nobody owns. A reader that could not
    // read or make sense of a folder (an unreadable directory cluster, a
    // zeroed run of entries, an MFT record that fails) has lost the entries
    // of files whose clusters the table or bitmap still marks in use: no
    // listed item claims them, and a free-space scan passes them over. After
    // this call a cluster counts as to-be-carved when the table says free or
    // when it lies in none of the owned runs (every cluster of every listed
    // file and folder, and the file system's own metadata), so those photos
    // come back carved. Clusters that Exclude or ExcludeRuns took stay out
    // (a deleted file the walk listed), and clusters inside an owned run
    // follow the table as before. A reader calls it only when its walk met
    // such damage: on a sound volume every cluster in use is owned anyway,
    // and the scan stays what it was. The runs are copied, sorted and merged.
    void CarveUnowned(std::vector<FreeRun> owned);

    bool IsFree(uint64_t c);
    // The first free cluster in [c, limit); limit when none.
    uint64_t NextFree(uint64_t c, uint64_t limit);

private:
    enum class Kind { All, Nothing, Bytes, Bits, Runs };
    bool TableFree(uint64_t c);
    bool Excluded(uint64_t c) const;
    // Free by the table and not excluded, without the unowned clusters.
    bool TableFreeKept(uint64_t c);
    uint64_t NextTableFree(uint64_t c, uint64_t limit);
    // The owned run holding c; owned_.size() when none.
    size_t OwnedRunAt(uint64_t c) const;
    Kind kind_ = Kind::All;
    const uint8_t* table_ = nullptr;
    uint64_t length_ = 0;
    uint64_t base_ = 0;
    std::vector<FreeRun> runs_;
    size_t cursor_ = 0;
    std::vector<uint64_t> excluded_;
    bool carveUnowned_ = false;
    std::vector<FreeRun> owned_;
};

// What differs between the readers.
struct CarvingSetup {
    QString DevicePath;
    // The reader's open source of DevicePath; null: looked up by path.
    std::shared_ptr<Source> Src;
    uint32_t SectorSize = 512;
    // The volume (or the scanned range): absolute first sector and count.
    // Nothing at or past FirstSector + SectorCount is read.
    uint64_t FirstSector = 0;
    uint64_t SectorCount = 0;
    // Clusters of the free-cluster scan: cluster c starts at absolute sector
    // ClusterBaseSector + (c - ClusterBase) * SectorsPerCluster; the scan
    // examines [FirstCluster, ClusterLimit).
    uint32_t SectorsPerCluster = 1;
    uint64_t ClusterBase = 2;
    uint64_t ClusterBaseSector = 0;
    uint64_t FirstCluster = 2;
    uint64_t ClusterLimit = 0;
    // Filing.
    FoundItemStore* Store = nullptr;
    int ReaderCode = kReaderFat;
    int64_t RootId = kFatRootId;
    uint32_t FolderCapacity = 2499;  // files a type folder takes after its first
    bool DiscardEmpty = false;       // NTFS: a match of size 0 is not filed
    bool ExFatTexts = false;         // exFAT's single-blank progress and opening texts
    // The reader's scan: its stop token (null never stops), totals (null:
    // the carving's own) and enabled header records (null: the loaded list).
    const StopToken* Stop = nullptr;
    ScanTotals* Totals = nullptr;
    HeaderRecord* Headers = nullptr;
    // Threads of the carving, its own included (0: one per core, 1: none besides it).
    unsigned CarveThreads = 0;
    // Told where the carving stopped when the source stopped answering (null: nobody asks).
    SourceStop* Stopped = nullptr;
};

// What a reader's carving takes from the reader alike: its source and
// volume, its store and its scan (stop token, totals, headers, threads).
CarvingSetup ReaderCarvingSetup(const FsReader& reader);

// One matched file, as the scan hands it to the filing.
struct CarvedFileRecord {
    char TypeLabel[17] = {};   // always terminated
    uint64_t Start = 0;        // raw scan: absolute sector; cluster scan: cluster
    uint64_t FirstSector = 0;  // absolute first sector (the item's id is made from it)
    uint64_t Size = 0;
    uint64_t EmbeddedImageOffset[2] = {0, 0};
    uint32_t EmbeddedImageLength[2] = {0, 0};
    QByteArray InfoText;  // at most 31 bytes
};

// One type folder of a carving run.
struct RawTypeFolderNode {
    QString Name;
    int64_t ParentId = 0;
    int64_t Id = 0;
    uint32_t FileCount = 0;  // files after its first
};

class FsCarving : private CarveSink {
public:
    static constexpr uint32_t kChunkSectors = 2048;
    static constexpr size_t kLoggedUnreadable = 100;
    // Consecutive unreadable sectors after which the source is taken as gone.
    static constexpr uint64_t kMaxUnreadableRun = 65536;
    // Longest name base (UTF-16 units) taken from a file's own data.
    static constexpr int kMaxNameBase = 200;

    FsCarving(const CarvingSetup& setup, CarvingProgress progress);
    ~FsCarving() override;
    FsCarving(const FsCarving&) = delete;
    FsCarving& operator=(const FsCarving&) = delete;

    // Raw sector scan of [FirstSector, FirstSector + SectorCount). Starts a
    // fresh count of found items (nothing was found before it).
    void CarveSectors();
    // Free-cluster scan.
    void CarveFreeClusters(FreeClusterTest& free);

    // Whether an enabled record's signature (at its stored offset) stands
    // in len bytes at data.
    bool SignatureMatches(const uint8_t* data, size_t len);

    // Files one match through the engine's filing (root, "Raw Files", type
    // folder as needed); parserName is the name the parser found inside the
    // file, or empty.
    void AddCarvedFile(const CarvedFileRecord& record, const QString& parserName);

    // The carved file's name: the parser's name, else the engine's name hint,
    // else the start, then "." and the label; cleaned of '/', controls and
    // the like, at most 255 bytes of UTF-8.
    static QString CarvedName(const QString& parserName, const QString& hint, const QString& label, uint64_t start);
    // Elapsed and remaining texts after seconds with done of total clusters.
    static void TimeTexts(uint64_t seconds, uint64_t done, uint64_t total, QString& elapsed, QString& left);
    // "Reading Cluster c of n" (two blanks around "of" unless exFAT).
    QString ProgressText(const QString& what, uint64_t at, uint64_t end) const;

    const std::vector<RawTypeFolderNode>& TypeFolders() const;
    RawFileSys& Engine() { return *engine_; }
    uint64_t UnreadableSectors() const;
    bool SourceGone() const;
    // 1 while the free-cluster scan runs, 0 in the raw scan.
    uint8_t ClusterCarving = 0;

private:
    // The filing of the engine's matches.
    void RootCreated() override;
    int64_t TypeFolderRequested(uint8_t group, const QString& name, const FoundFileInfo& folder) override;
    void CarvedFileAdded(const FoundFileInfo& file, const QString& name, const QString& typeName) override;

    bool Stopping() const;
    uint64_t VolumeEnd() const;
    uint64_t ClusterSector(uint64_t c) const;
    bool ReadOneSector(uint64_t abs, uint8_t* buf);
    // A user record: sized sector by sector (cluster by cluster) up to its
    // fixed size or the next signature.
    void SizeUserFile(const HeaderRecord& rec, FoundFileInfo& work, uint64_t sector);
    RawFileSys::UnitScan ScanBase() const;
    void ScanEnded();
    int64_t NextFolderId();
    void EntriesText();

    CarvingSetup setup_;
    ScanTotals ownTotals_;  // counted in when the setup names no totals
    ScanTotals* totals_;
    CarvingProgress progress_;
    std::unique_ptr<RawFileSys> engine_;
    mutable std::vector<RawTypeFolderNode> folders_;
    FreeClusterTest* free_ = nullptr;
    bool rawFilesMade_ = false;
    int64_t rawFilesId_ = 0;
    int64_t localFolderId_ = kCarvedIdFirst;  // without a store
    QElapsedTimer clock_;
};
