#pragma once
// The scan thread of an HFS or HFS+ volume: drives its HfsReader as every
// file-system scan thread drives its reader, relays the reader's progress and
// log signals, and ends with the HFS end signals and log lines.
//
// The GUI never waits for the scan: the range and the request are stored
// without a lock the run holds, a stop request is the reader's stop token
// (the session's once UseContext gave it), polled at every block, and the
// destructor requests a stop and joins.

#include "core/ScanContext.h"
#include "core/ScanTotals.h"
#include "devices/DriveRecord.h"
#include "fs/common/FsScanThread.h"
#include "fs/hfs/HfsReader.h"
#include "store/FoundFileInfo.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CarveSink;
class FoundItemStore;
class StoreCarveSink;

class QThreadScanVolume : public FsScanThread {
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
    // Takes the whole context of a scan (its owner's session): its stop
    // token, so that a stop of the session stops this scan too, its totals
    // and header records; a context without a token or totals keeps the
    // reader's own. Not during a scan.
    void UseContext(const ScanContext& scan);
    // The scan carves only when this is set; the scan clears it at its end.
    std::atomic<bool> VolumeScanRequested{false};
    // The source is a disk-image file, named by the record's name (else the
    // record's device path is read). Set before Start.
    bool ImageFileSource = false;
    // Where the scan counts what it found (the window's totals); not owned.
    // Null counts in the reader's own totals. Set before Start.
    void SetTotals(ScanTotals* totals);
    const ScanTotals& Totals() const { return reader_.Totals(); }
    // Where carved files go; not owned, must outlive the scans.
    void SetSink(CarveSink* sink);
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
    uint32_t CacheDrops() const { return reader_.CacheDrops(); }
    // Whether a found photo asks for a preview; null asks for none.
    std::function<bool()> PreviewSetting;

    // Sectors per allocation block of an HFS-family volume, for counting a
    // scan region in blocks, read through the record's handle; 8 when the
    // volume cannot be read.
    static uint32_t GetSectorsPerBlock(const DriveRecord& drive) { return HfsReader::GetSectorsPerBlock(drive); }

    // The scan itself, on the calling thread (run() does the same); SetDrive
    // gives it the volume when no thread is started (kvscan, fuzzing).
    void ScanVolume();
    void SetDrive(const DriveRecord& drive);

    // What the last scan learnt (read after it ended).
    const HfsReader& Reader() const { return reader_; }
    const HfsVolumeInfo& Volume() const { return reader_.Volume(); }
    const std::vector<HfsExtent>& CatalogExtents() const { return reader_.CatalogExtents(); }
    const std::vector<HfsExtent>& ExtentsFileExtents() const { return reader_.ExtentsFileExtents(); }
    const BTreeHeader& CatalogTreeHeader() const { return reader_.CatalogTreeHeader(); }
    const BTreeHeader& ExtentsTreeHeader() const { return reader_.ExtentsTreeHeader(); }
    uint32_t CatalogNodeSize() const { return reader_.CatalogNodeSize(); }
    bool CatalogTreeWasValid() const { return reader_.CatalogTreeWasValid(); }
    bool ExtentsTreeWasValid() const { return reader_.ExtentsTreeWasValid(); }
    uint32_t SectorsPerBlock() const { return reader_.SectorsPerBlock(); }
    uint64_t UnreadableBlocks() const { return reader_.UnreadableBlocks(); }
    // Blocks of the last scan's volume that lie inside both its header's count and the source.
    uint64_t VolumeBlocks() const { return reader_.VolumeBlocks(); }
    // The header claims more blocks than the source holds of the volume.
    bool VolumePastSource() const { return reader_.VolumePastSource(); }
    bool LastScanStopped() const { return lastStopped_; }
    // Where the last scan ended because its source stopped answering, in
    // 512-byte sectors of the source (Gone false: it did not).
    const SourceStop& SourceStopped() const { return reader_.SourceStopped; }

signals:
    // Relayed from the reader.
    // A copy of the file's record, so the receiver may read it later.
    void GetPreview(FoundFileInfo record, QString typeName);
    void initialToolBarSettingsForMacFileSys();
    void ShowRawRecoveryFiles();
    void FileFoundForPID(QString totals);
    void GetCatalogFileNode_BadHeader();
    void SetMaxProgressForCatalogNodeSize(ulong total);
    void GetCatalogFileNodeSize_BadHeaderProgress(ulong done);
    void DeletedScanMaxProgress(ulong total);
    void DeletedScanSectorRead(QString label, QString position, ulong done, QString elapsed, QString left);
    void CreateMacFileSysLog(QString first, QString event, QString when);
    // The end of a scan: the totals.
    void HideRawRecoverWidget(QString totals);

protected:
    // The HFS relays, on the scanning thread.
    void RelayReader() override;
    // The HFS end: its log line, read errors, where the source stopped and end signals.
    void ReportEnd() override;
    // The carving resets the totals whole.
    bool ClearsLostEntrySearch() const override { return false; }

private:
    // Hands the request, the range and the settings to the reader, then places it.
    void InitializeReader(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& path);
    void Log(const QString& first, const QString& event, const QString& when);
    // Stores the drive and clears the last scan's stop and carving, before a scan.
    void Prepare(const DriveRecord& drive);

    HfsReader reader_;
    DriveRecord drive_{};
    std::atomic<uint64_t> firstBlock_{0};
    std::atomic<uint64_t> endBlock_{0};
    FoundItemStore* store_ = nullptr;
    std::unique_ptr<StoreCarveSink> storeSink_;
    bool lastStopped_ = false;
};
