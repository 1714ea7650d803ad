#pragma once
// What one scan shares between the window that shows it and the threads that
// run it: the source, the found-item store, the readers, the scan's threads,
// its stop token, its totals, the range and the settings the store and the
// carving engine use. The window makes one (GUI thread); each thread gets the
// session, or what it needs of it, when the scan starts, never from a global.
//
// QtCore only, so that command-line tools build a session without any window.
// Not copyable: the readers point into it.

#include "core/ScanContext.h"
#include "core/ScanTotals.h"
#include "core/StopToken.h"
#include "devices/DriveRecord.h"
#include "platform/SourceHandle.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDosPartition;
class CexFAT;
class NTFileSys;
class FoundItemStore;
class QSettings;
class QThread;
struct HeaderRecord;

// The settings values a scan uses, read once when it starts so that nothing
// below the windows opens a settings file.
struct ScanSettings {
    // A photo found during the scan may be shown in the progress panel.
    bool ShowPreviewDuringScanning = false;

    // The values as the info store holds them.
    static ScanSettings FromInfoStore(const QSettings& info);
};

// The file-system readers a scan (or a resume) files through; the session
// owns them, this only names them.
struct ScanReaders {
    CDosPartition* Fat = nullptr;
    CexFAT* ExFat = nullptr;
    NTFileSys* Ntfs = nullptr;
};

class ScanSession {
public:
    // Makes the session's own found-item store; on the GUI thread, whose
    // event loop batches the store's signals.
    ScanSession();
    ~ScanSession();
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    FoundItemStore& Store() const { return *store_; }
    StopToken& Stop() { return stop_; }
    ScanTotals& Totals() { return totals_; }

    // The source: a copy of its drive record (the drive list may be rebuilt
    // under a scan) and its open handle, opened here in the record's unit
    // when the record came without one. The store learns it too, so its
    // root names and embedded-image check read this source, whatever the
    // windows have selected since.
    void SetSource(const DriveRecord& drive);
    void ClearSource();
    bool HasSource() const { return hasSource_; }
    const DriveRecord& Drive() const { return drive_; }
    // The source's record; null when there is none.
    const DriveRecord* SourceDrive() const { return hasSource_ ? &drive_ : nullptr; }
    const SourceHandle& Source() const { return drive_.Handle; }
    // The source's logical sector size; 512 when it does not say.
    uint32_t SectorSize() const { return drive_.SectorSize ? drive_.SectorSize : 512; }

    // The sectors [First, End) the scan reads.
    void SetRange(uint64_t first, uint64_t end);
    uint64_t RangeFirst() const { return rangeFirst_; }
    uint64_t RangeEnd() const { return rangeEnd_; }

    // Applied to the store at once; the engines read them from here.
    void SetSettings(const ScanSettings& settings);
    const ScanSettings& Settings() const { return settings_; }

    // The session's own FAT, exFAT and NTFS readers, made with it, filing
    // into its store and stopped by its token. Preview and saving read through them after the scan,
    // so they live as long as the session; every thread that uses one has
    // stopped (StopAndWait, or its owner's destructor) before they go.
    const ScanReaders& Readers() const { return readers_; }

    // The scan's threads, in start order; not owned. Their owner declares
    // them after the session, so each has stopped and joined (in its own
    // destructor) before the store goes. Stopping the session requests the
    // stop first, then waits for each.
    void AddThread(QThread* thread);
    const std::vector<QThread*>& Threads() const { return threads_; }
    void StopAndWait();

    // What a reader or the engine gets of this session.
    ScanContext Context(HeaderRecord* headers);

    // A new scan: totals and stop request cleared, the store reset.
    void ResetForNewScan();

private:
    std::unique_ptr<FoundItemStore> store_;
    StopToken stop_;
    ScanTotals totals_;
    DriveRecord drive_{};
    bool hasSource_ = false;
    uint64_t rangeFirst_ = 0;
    uint64_t rangeEnd_ = 0;
    ScanSettings settings_;
    // Declared after the store, so they go before it.
    std::unique_ptr<CDosPartition> fat_;
    std::unique_ptr<CexFAT> exFat_;
    std::unique_ptr<NTFileSys> ntfs_;
    ScanReaders readers_;
    std::vector<QThread*> threads_;
};
