#pragma once
// Scans an HFS or HFS+ volume: finds the master directory block or the
// volume header (the alternate header near the volume end when the primary
// one is gone), checks both B-tree header nodes, completes the catalog and
// extents-file extent lists from the extents-overflow tree, and then carves
// the volume one allocation block at a time with the signature dispatcher.
// The catalog is not walked: every file found is a carved file, filed
// through a CarveSink.
//
// All reads are of 512-byte sectors (HFS counts in them) at byte offsets, so
// the process-wide sector size is neither used nor changed; the record's
// start and count, in the disk's own sectors, are turned into 512-byte ones. The GUI never
// waits for the scan: the range and the source are stored without a lock the
// run holds, a stop request is an atomic flag polled at every block, and the
// destructor requests a stop and joins. What the scan uses comes from its
// owner (source kind, totals, the scan request), never from the windows'
// state.

#include "core/ScanContext.h"
#include "core/ScanTotals.h"
#include "core/StopToken.h"
#include "devices/DriveRecord.h"
#include "fs/common/FailedReadRun.h"
#include "fs/hfs/HfsStructures.h"
#include "store/FoundFileInfo.h"

#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CarveSink;
class FoundItemStore;
class RawFileSys;
class StoreCarveSink;

class QThreadScanVolume : public QThread {
    Q_OBJECT
public:
    explicit QThreadScanVolume(QObject* parent = nullptr);
    ~QThreadScanVolume() override;

    // The first and the end allocation block (exclusive), relative to the
    // volume, as decimal texts; a text that does not convert gives 0. An end
    // of 0 or past the volume carves to the volume's last block.
    void SetRange(const QString& firstBlock, const QString& endBlock);
    // Copies the drive record and starts the scan; ignored while one runs.
    void Start(const DriveRecord& drive);
    // Sets the stop request first; takes no lock and returns at once.
    void RequestStop();
    // Takes the stop token and totals of a scan's context (its owner's
    // session), so that a stop of the session stops this scan too; a context
    // without them keeps the thread's own. Not during a scan.
    void UseContext(const ScanContext& scan);
    // The scan carves only when this is set; the scan clears it at its end.
    std::atomic<bool> VolumeScanRequested{false};
    // The source is a disk-image file, named by the record's name (else the
    // record's device path is read). Set before Start.
    bool ImageFileSource = false;
    // Where the scan counts what it found (the window's totals); not owned.
    // Null counts in the thread's own totals. Set before Start.
    void SetTotals(ScanTotals* totals) { totals_ = totals ? totals : &ownTotals_; }
    const ScanTotals& Totals() const { return *totals_; }
    // Where carved files go; not owned, must outlive the scans.
    void SetSink(CarveSink* sink) { sink_ = sink; }
    // Files into a found-item store (not owned, must outlive the thread)
    // through a sink of the thread's own; Start then empties the store whole
    // before each scan. Replaces any sink set before.
    void SetStore(FoundItemStore* store);
    // Releases every item of the store and empties all its containers (items,
    // children by parent, id list, type folders, counts), so no child list or
    // id table outlives the items it named. Not during a scan.
    void ClearFoundItemHashes();
    // Every this many carved files the source's cached pages are dropped
    // (posix_fadvise), so a long scan does not crowd the page cache.
    uint32_t CacheDropInterval = 1000000;
    // How often that happened in the last scan.
    uint32_t CacheDrops() const { return cacheDrops_; }
    // Whether a found photo asks for a preview; null asks for none.
    std::function<bool()> PreviewSetting;

    // Sectors per allocation block of an HFS-family volume, for counting a
    // scan region in blocks, read through the record's handle; 8 when the
    // volume cannot be read.
    static uint32_t GetSectorsPerBlock(const DriveRecord& drive);

    // The scan itself, on the calling thread (run() calls it); SetDrive
    // gives it the volume when no thread is started (kvscan, fuzzing).
    void ScanVolume();
    void SetDrive(const DriveRecord& drive);
    // Finds and checks the volume's structures; true when it may be carved.
    bool HfsFindVolumeHeader();

    // What the last scan learnt (read after it ended).
    const HfsVolumeInfo& Volume() const { return volume_; }
    const std::vector<HfsExtent>& CatalogExtents() const { return catalogExtents_; }
    const std::vector<HfsExtent>& ExtentsFileExtents() const { return extentsExtents_; }
    const BTreeHeader& CatalogTreeHeader() const { return catalogTree_; }
    const BTreeHeader& ExtentsTreeHeader() const { return extentsTree_; }
    uint32_t CatalogNodeSize() const { return catalogNodeSize_; }
    bool CatalogTreeWasValid() const { return catalogValid_; }
    bool ExtentsTreeWasValid() const { return extentsValid_; }
    uint32_t SectorsPerBlock() const { return sectorsPerBlock_; }
    uint64_t UnreadableBlocks() const { return unreadableBlocks_; }
    // Blocks of the last scan's volume that lie inside both its header's count and the source.
    uint64_t VolumeBlocks() const { return volumeBlocks_; }
    // The header claims more blocks than the source holds of the volume.
    bool VolumePastSource() const { return volumePastSource_; }
    bool LastScanStopped() const { return lastStopped_; }
    // Where the last scan ended because its source stopped answering, in
    // 512-byte sectors of the source (Gone false: it did not).
    const SourceStop& SourceStopped() const { return sourceStopped_; }

signals:
    void AbortProcess();
    void CompleteProcess();
    // A copy of the file's record, so the receiver may read it later.
    void GetPreview(FoundFileInfo record, QString typeName);
    void initialToolBarSettingsForMacFileSys();
    void ShowRawRecoveryFiles();
    void ShowRootDirChild();
    void AddDirToTree(FoundFileInfo folder, QString name, char group);
    void HideRawRecoverWidget(QString totals);
    void FileFoundForPID(QString totals);
    void GetCatalogFileNode_BadHeader();
    void SetMaxProgressForCatalogNodeSize(ulong total);
    void GetCatalogFileNodeSize_BadHeaderProgress(ulong done);
    void DeletedScanMaxProgress(ulong total);
    void DeletedScanSectorRead(QString label, QString position, ulong done, QString elapsed, QString left);
    void CreateMacFileSysLog(QString first, QString event, QString when);
    void SetEndingToolBarSetting();
    void SetEndingInformation();
    void HideRawFilesWidget();
    void CreateDirTreeRootItem();
    void CheckAbortBeforeDataFound();
    void CheckIfNoDataFound();
    // Before the end signals when blocks could not be read: their sectors.
    void ScanReadErrors(quint64 count);
    // Before the end signals when the source stopped answering: the sector
    // (of the drive's own size) the scan stopped at, of how many, and why.
    void ScanStoppedEarly(quint64 atSector, quint64 endSector, QString why);

protected:
    void run() override;

private:
    bool Stopping() const;
    // Reads bytes at a 512-byte sector of the source: the count of good
    // bytes, -1 when nothing could be read (see Source::ReadAt). A run of
    // failures that says the source went sets SourceStopped.
    int64_t ReadAt(uint64_t sector, void* buffer, uint64_t bytes) const;
    // Absolute sector of allocation block b.
    uint64_t BlockSector(uint64_t block) const;
    BTreeHeader ReadTreeHeader(const std::vector<HfsExtent>& extents) const;
    bool TreeValid(const BTreeHeader& h, const std::vector<HfsExtent>& extents, uint64_t fileSize) const;
    std::vector<HfsExtent> OverflowExtents(uint32_t fileId);
    uint32_t EstimateCatalogNodeSize();
    void CarveBlocks();
    void DropSourceCache();
    // Says where a scan whose source went stopped (ScanStoppedEarly).
    void TellWhereStopped();
    void Log(const QString& first, const QString& event, const QString& when);
    static QString DateTimeText();

    DriveRecord drive_{};
    QString sourcePath_;
    std::shared_ptr<Source> source_;  // the open source of sourcePath_; null when it cannot be opened
    uint64_t volumeStart_ = 0;        // first 512-byte sector of the volume
    uint64_t volumeSectors_ = 0;      // 512-byte sectors the source holds for it
    std::atomic<uint64_t> firstBlock_{0};
    std::atomic<uint64_t> endBlock_{0};
    CarveSink* sink_ = nullptr;
    FoundItemStore* store_ = nullptr;
    std::unique_ptr<StoreCarveSink> storeSink_;
    uint32_t cacheDrops_ = 0;
    StopToken ownStop_;
    StopToken* stop_ = &ownStop_;  // the scan's one token: the thread's own until UseContext
    std::atomic<bool> running_{false};
    ScanTotals ownTotals_;
    ScanTotals* totals_ = &ownTotals_;

    HfsVolumeInfo volume_;
    uint32_t sectorsPerBlock_ = 0;
    uint64_t volumeBlocks_ = 0;  // blocks that lie inside the volume and the source
    std::vector<HfsExtent> catalogExtents_;
    std::vector<HfsExtent> extentsExtents_;
    BTreeHeader extentsTree_;
    BTreeHeader catalogTree_;
    bool extentsValid_ = false;
    bool catalogValid_ = false;
    uint32_t catalogNodeSize_ = 0;
    bool volumePastSource_ = false;
    uint64_t unreadableBlocks_ = 0;
    bool lastStopped_ = false;
    mutable SourceStop sourceStopped_;
    mutable FailedReadRun failedRun_;     // of the reads of the volume's structures
    std::unique_ptr<RawFileSys> carver_;  // the last scan's
};
