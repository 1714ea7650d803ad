#pragma once
// Reads an HFS or HFS+ volume: finds the master directory block or the
// volume header (the alternate header near the volume end when the primary
// one is gone), checks both B-tree header nodes, completes the catalog and
// extents-file extent lists from the extents-overflow tree, and then carves
// the volume one allocation block at a time with the signature dispatcher.
// The catalog is not walked: every file found is a carved file, filed
// through a CarveSink.
//
// All reads are of 512-byte sectors (HFS counts in them) at byte offsets, so
// the volume's place is kept in 512-byte sectors: the record's start and
// count, in the disk's own sectors, are turned into 512-byte ones. What the
// scan uses comes from its owner (the drive record, the scan's context and
// the carving request), never from the windows' state.

#include "devices/DriveRecord.h"
#include "fs/common/FsReader.h"
#include "fs/hfs/HfsStructures.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CarveSink;
class RawFileSys;

class HfsReader : public FsReader {
    Q_OBJECT
public:
    explicit HfsReader(QObject* parent = nullptr);
    ~HfsReader() override;

    // Takes a copy of the drive record (else a record of the range and the
    // path) and places the volume in 512-byte sectors; a record's count of 0
    // takes what the source holds, and no count reaches past the source.
    void Initialize(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath) override;
    // Logs the volume, then, when carving was asked for, checks its
    // structures and carves its blocks.
    void ScanVolume() override;
    // Forgets what the last scan learnt, before the next one.
    void Reset() override;

    // What the next ScanVolume does: carve (else only name the volume), over
    // allocation blocks [FirstBlock, EndBlock) of the volume; an end of 0 or
    // past the volume carves to its last block.
    bool CarveRequested = false;
    uint64_t FirstBlock = 0;
    uint64_t EndBlock = 0;
    // Where carved files go; not owned, must outlive the scans.
    CarveSink* Sink = nullptr;
    // Every this many carved files the source's cached pages are dropped
    // (posix_fadvise), so a long scan does not crowd the page cache.
    uint32_t CacheDropInterval = 1000000;
    // Whether a found photo asks for a preview; null asks for none.
    std::function<bool()> PreviewSetting;

    // Sectors per allocation block of an HFS-family volume, read through
    // the record's handle; 8 when the volume cannot be read.
    static uint32_t GetSectorsPerBlock(const DriveRecord& drive);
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
    // Sectors the carving could not read.
    uint64_t CarvedUnreadableSectors() const;
    // Blocks of the last scan's volume that lie inside both its header's count and the source.
    uint64_t VolumeBlocks() const { return volumeBlocks_; }
    // The header claims more blocks than the source holds of the volume.
    bool VolumePastSource() const { return volumePastSource_; }
    uint32_t CacheDrops() const { return cacheDrops_; }
    // The record of the last scan's drive.
    const DriveRecord& ScannedDrive() const { return drive_; }
    // Where the scan stopped and where the volume ends, in the drive's own
    // sectors, as its record counts the volume.
    std::pair<uint64_t, uint64_t> StopPlace() const;
    // The date and time a log line gives.
    static QString DateTimeText();

signals:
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

private:
    // Reads bytes at an absolute 512-byte sector of the source: the count of
    // good bytes, -1 when nothing could be read (see Source::ReadAt).
    int64_t ReadAt(uint64_t sector, void* buffer, uint64_t bytes) const;
    // Absolute sector of allocation block b.
    uint64_t BlockSector(uint64_t block) const;
    BTreeHeader ReadTreeHeader(const std::vector<HfsExtent>& extents) const;
    bool TreeValid(const BTreeHeader& h, const std::vector<HfsExtent>& extents, uint64_t fileSize) const;
    std::vector<HfsExtent> OverflowExtents(uint32_t fileId);
    uint32_t EstimateCatalogNodeSize();
    void CarveBlocks();
    void DropSourceCache();
    void Log(const QString& first, const QString& event, const QString& when);

    DriveRecord drive_{};
    uint32_t cacheDrops_ = 0;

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
    std::unique_ptr<RawFileSys> carver_;  // the last scan's
};
