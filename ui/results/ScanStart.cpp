// The three scan starts of the results window. Each hands its parameters to
// one worker and returns; the worker reports through the life cycle's slots.

#include "ui/results/ScanLifeCycle.h"

#include "app/shared/GlobalApp.h"
#include "session/ScanSession.h"
#include "ui/results/ResultsListModes.h"
#include "ui/results/ScanProgressLines.h"
#include "ui/results/ScanWindow.h"
#include "devices/DriveRecord.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

void ScanLifeCycle::PointReadersAtThisScan()
{
    // The session's readers take each scan's context before it starts: the
    // session's stop token, totals, store and unit, and the header list.
    // The unit is the session's: drive loading owns the process-wide record
    // and may change it under a scan.
    const ScanContext scan = session_.Context(GlobalApp::ActiveHeaderRecords);
    auto point = [&](FsReader* reader) {
        reader->UseContext(scan);
        reader->Store = &session_.Store();
    };
    const ScanReaders& readers = session_.Readers();
    point(readers.Fat);
    point(readers.ExFat);
    point(readers.Ntfs);
    if (readers.ExFat) readers.ExFat->TempPath = GlobalApp::TempPath;
}

void ScanLifeCycle::StartScan(quint64 firstSector, quint64 endSector)
{
    if (!session_.HasSource()) return;
    // The threads' own copy of the session's source, kept while they run.
    scanDrive_ = session_.Drive();
    DriveRecord* drive = &scanDrive_;
    session_.SetRange(firstSector, endSector);
    window_.ListModes().SetStripVisible(false);
    scanSaved_ = false;
    unreadableSectors_ = 0;
    readErrorsReported_ = false;
    stoppedEarly_ = false;
    scanFirst_ = firstSector;
    const QString path = drive->GetDevicePath();

    FsScanThread* reader = nullptr;
    switch (drive->FileSystemType) {
    case kFsFat: reader = &fatThread_; break;
    case kFsExFat: reader = &exFatThread_; break;
    case kFsNtfs: reader = &ntfsThread_; break;
    default: break;
    }
    if (reader) {
        window_.ListModes().SetStripVisible(true);
        window_.Progress().ResetBar();
        PointReadersAtThisScan();
        // Busy until the thread has finished (ConnectScanThreads clears it).
        GlobalApp::WorkerRunning = true;
        // The bounds stay 64-bit: a volume past 2^32 sectors is read where it lies.
        reader->Start(firstSector, endSector, drive, path);
        return;
    }
    // Carving: the engine's first maximum resets the bar.
    rawThread_.SetTotals(&session_.Totals());
    rawThread_.SetShowPreview(session_.Settings().ShowPreviewDuringScanning);
    GlobalApp::WorkerRunning = true;
    rawThread_.SetRange(firstSector, endSector);
    rawThread_.Start(drive, path);
}

void ScanLifeCycle::StartVolumeScan(quint64 firstSector, quint64 endSector)
{
    scanSaved_ = false;
    window_.ListModes().SetStripVisible(false);
    unreadableSectors_ = 0;
    readErrorsReported_ = false;
    // A stop of the last scan is not this one's; the range counts allocation
    // blocks, the stop sectors of the drive from the volume's start.
    stoppedEarly_ = false;
    scanFirst_ = session_.HasSource() ? session_.Drive().StartSector : 0;
    volumeThread_.SetRange(QString::number(firstSector), QString::number(endSector));
    // The thread copies the record; without one there is nothing to scan.
    if (!session_.HasSource()) return;
    session_.SetRange(firstSector, endSector);
    volumeThread_.VolumeScanRequested = true;
    volumeThread_.ImageFileSource = GlobalApp::ImageFileSource;
    volumeThread_.SetTotals(&session_.Totals());
    GlobalApp::WorkerRunning = true;
    volumeThread_.Start(session_.Drive());
}

void ScanLifeCycle::StartResume(const QString& path)
{
    resumedScan_ = true;
    // resume/ knows no application state: the window hands its own in.
    resumeThread_.SetContext({&GlobalApp::WorkerRunning, &scanSaved_, &session_.Totals()});
    resumeThread_.SetStore(&session_.Store());
    const ScanReaders& readers = session_.Readers();
    resumeThread_.SetReaders(readers.Fat, readers.ExFat, readers.Ntfs);
    PointReadersAtThisScan();
    resumeThread_.Start(path);
}
