#pragma once
// The frame shared by the file-system readers: the volume they read, sector
// and cluster access, the list of folders waiting for the found-item store,
// and the progress signals their scan thread relays.

#include "core/ScanContext.h"
#include "fs/common/FailedReadRun.h"
#include "platform/ByteView.h"
#include "platform/SourceHandle.h"
#include "store/FoundFileInfo.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

struct DriveRecord;
class FoundItemStore;
class Source;

// A folder met during a walk but not yet handed to the store: a copy of its
// record and of its 260-unit name.
struct FileRecordNode {
    FoundFileInfo Record;
    char16_t Name[261] = {};
};

// Pending folder records, oldest first. During a walk it holds the folders
// being walked that are not yet in the store, outermost first.
class FileRecordList {
public:
    // Appends a copy of the fields a pending folder needs, and the name (at
    // most 260 units, up to its first zero).
    void AddFileRecord(const FoundFileInfo& record, const char16_t* name);
    // Unlinks the newest node; nothing when the list is empty.
    void PopFileRecord();
    bool Empty() const { return nodes_.empty(); }
    size_t Size() const { return nodes_.size(); }
    FileRecordNode& Oldest() { return nodes_.front(); }
    FileRecordNode& Newest() { return nodes_.back(); }
    void PopOldest() { nodes_.pop_front(); }
    // Drops the newest nodes until at most n are left.
    void Truncate(size_t n)
    {
        while (nodes_.size() > n) nodes_.pop_back();
    }
    void Clear() { nodes_.clear(); }

private:
    std::list<FileRecordNode> nodes_;
};

// Where a reader's volume lies: the source path, its first sector and
// length, and the unit both are counted in. A saved scan's drive record gives
// it back to a restored reader.
struct VolumePlace {
    QString DevicePath;
    uint64_t StartSector = 0;
    uint64_t SectorCount = 0;
    uint32_t SectorSize = 512;
};

class FsReader : public QObject, public VolumePlace {
    Q_OBJECT
public:
    explicit FsReader(QObject* parent = nullptr);
    ~FsReader() override;

    // Stores the volume; sector numbers are absolute on the device. Empties
    // the pending list, so nothing of an earlier stopped scan leaks into this one.
    // The source is the one set with SetSource, else the drive's handle,
    // else opened by path, and held for the scan; the sector size is the
    // drive's, else Scan.SectorSize.
    virtual void Initialize(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath);
    virtual void ScanVolume() = 0;
    // Releases what a scan built (kept until then for preview and saving).
    virtual void Cleanup();
    virtual void Reset();

    // Reads count sectors at a volume-relative sector (absolute when
    // AbsoluteSectors is set). True only when every byte was read; a failed
    // or short read is logged, counted and answers false, and the buffer is
    // then not to be parsed.
    bool ReadSectors(uint64_t sector, uint32_t count, void* buffer);
    // The same around unreadable sectors, for a table whose readable sectors
    // are still worth parsing: those sectors come back filled with `fill`.
    // False when none of them could be read.
    bool ReadSectorsAround(uint64_t sector, uint32_t count, void* buffer, uint8_t fill);

    // The source the reader reads (null before Initialize): preview and
    // saving read an item's bytes through it.
    const std::shared_ptr<Source>& Handle() const { return source_; }
    // Takes the volume's own unit (the bytes per sector its boot structure
    // records) in place of the disk's, when they differ and the volume's
    // start and length are whole sectors of it: start, count and the unit
    // are converted. True when the unit changed.
    bool AdoptVolumeUnit(uint64_t bytesPerSector);
    // The first 512 bytes of the volume's boot sector name the unit
    // (unitOf; 0 when they name none): when it is not the disk's, the reader
    // takes it if accept holds for those bytes and the converted sector
    // count, else keeps the disk's. True when the unit changed.
    bool TakeBootSectorUnit(const std::function<uint64_t(ByteView)>& unitOf,
                            const std::function<bool(ByteView, uint64_t)>& accept);

    // Hands the reader an open source in place of a look-up by path.
    void SetSource(std::shared_ptr<Source> source)
    {
        source_ = std::move(source);
        sourceGiven_ = source_ != nullptr;
        Scan.Src = source_.get();
    }
    // Safe from any thread, before any lock: requests the scan's stop token,
    // and the scan returns soon after.
    void RequestStop() { Scan.Stop->Request(); }
    // Clears the stop request of the scan's token before a new scan.
    void ResetStop() { Scan.Stop->Reset(); }
    // True once a stop was requested, or the source went during the scan.
    bool Stopping() const { return Scan.Stopping() || SourceStopped.Gone; }
    // True only when a stop was requested.
    bool StopRequested() const { return Scan.Stopping(); }
    // Takes the whole context of a scan: its stop token, totals, header
    // records, store and carving settings. A context without a token or
    // totals keeps the reader's own; the source stays the one Initialize holds.
    void UseContext(const ScanContext& scan);
    ScanTotals& Totals() const { return *Scan.Totals; }
    // Counts into the reader's own totals again: a scan's totals go with
    // the scan, and the reader may outlive it.
    void UseOwnTotals() { Scan.Totals = &ownTotals_; }

    // What the scan uses in place of process-wide state: the stop token and
    // totals are the reader's own until UseContext gives those of a scan; the
    // header records are the caller's (null: none enabled).
    ScanContext Scan;
    // The found-item store the reader files into (not owned).
    FoundItemStore* Store = nullptr;
    DriveRecord* Drive = nullptr;
    bool AbsoluteSectors = false;
    uint64_t UnreadableCount = 0;  // failed reads met by the last scan
    // Set when the source went during the last scan: by the reads of the
    // walk (NoteRead), or by the carvings, which take the reader's set-up as
    // a copy; cleared by Initialize.
    mutable SourceStop SourceStopped;
    // Set when the volume's own structure counts more than the source holds
    // (an image cut short); cleared by Initialize.
    bool RunsPastSource = false;
    static constexpr uint64_t kGoneReads = FailedReadRun::kGoneReads;

signals:
    void SetMaxProgressValue(ulong value);
    void SetProgressValue(ulong value);
    void ProcessInfo(QString text);
    void ProcessInfo(QString text, QString elapsed, QString remaining);
    void SetStatusMsg();
    void StepProgressBar();

protected:
    // Initialize over a saved scan's volume, in its saved unit, reading
    // source (the saved drive, opened by the resume) unless one was handed in.
    void InitializeAt(const VolumePlace& volume, SourceHandle source);
    // Holds the source of path for the scan, unless one was handed in.
    void OpenSource(const QString& path);
    // size bytes at a byte offset of the source: the count of good bytes, -1
    // when nothing could be read (see Source::ReadAt). Every read goes into
    // the run of failures that tells a source that went (NoteRead).
    int64_t ReadSourceBytes(uint64_t byteOffset, void* buffer, uint64_t size) const;
    // Counts one read of `bytes` at a byte offset of which the first `good`
    // came in, failed for error (see FailedReadRun::Note). A run of failures
    // that says the source went sets SourceStopped, which stops the walk.
    void NoteRead(uint64_t byteOffset, uint64_t bytes, uint64_t good, int error) const;

    FileRecordList PendingRecords;

private:
    // The token and totals of a reader that no scan gave its own.
    StopToken ownStop_;
    ScanTotals ownTotals_;
    mutable FailedReadRun failedRun_;
    std::shared_ptr<Source> source_;
    // The source InitializeAt places the volume on, for Initialize to take.
    SourceHandle placed_;
    bool sourceGiven_ = false;
};
