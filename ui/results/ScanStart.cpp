// The three scan starts of the results window. Each hands its parameters to
// one worker and returns; the worker reports through the window's slots.

#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "ui/results/FileSystemReaders.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

void ScanResults::PointReadersAtThisScan()
{
    // The readers live from start-up to exit; each scan points them at its
    // own store, header list and totals before it starts.
    // The unit of the drive this window scans: drive loading owns the
    // process-wide one and may change it under a scan.
    const uint32_t sectorSize = g_selectedDrive && g_selectedDrive->SectorSize ? g_selectedDrive->SectorSize : 512;
    auto point = [&](auto* reader) {
        if (!reader) return;
        reader->Store = store_;
        reader->Scan.Headers = GlobalApp::ActiveHeaderRecords;
        reader->Scan.Totals = &GlobalApp::Found;
        reader->Scan.SectorSize = sectorSize;
    };
    point(GlobalApp::FatReader);
    point(GlobalApp::ExFatReader);
    point(GlobalApp::NtfsReader);
    if (GlobalApp::ExFatReader) GlobalApp::ExFatReader->TempPath = GlobalApp::TempPath;
}

void ScanResults::StartScan(quint64 firstSector, quint64 endSector)
{
    DriveRecord* drive = g_selectedDrive;
    if (!drive) return;
    for (QWidget* w : std::initializer_list<QWidget*>{normalListButton_, fileListButton_, filteredListButton_,
                                                      listModeStrip_})
        w->hide();
    GlobalApp::ScanSaved = false;
    GlobalApp::VolumeScanRequested = false;
    unreadableSectors_ = 0;
    readErrorsReported_ = false;
    const QString path = drive->GetDevicePath();

    FsScanThread* reader = nullptr;
    switch (drive->FileSystemType) {
    case kFsFat: reader = &fatThread_; break;
    case kFsExFat: reader = &exFatThread_; break;
    case kFsNtfs: reader = &ntfsThread_; break;
    default: break;
    }
    if (reader) {
        for (QWidget* w : std::initializer_list<QWidget*>{normalListButton_, fileListButton_, filteredListButton_,
                                                          listModeStrip_})
            w->show();
        scanProgressBar_->reset();
        progressValue_ = -1;
        PointReadersAtThisScan();
        // Busy until the thread has finished (ConnectScanThreads clears it).
        GlobalApp::WorkerRunning = true;
        // The bounds stay 64-bit: a volume past 2^32 sectors is read where it lies.
        reader->Start(firstSector, endSector, drive, path);
        return;
    }
    // Carving: the engine's first maximum resets the bar.
    rawThread_.SetTotals(&GlobalApp::Found);
    GlobalApp::WorkerRunning = true;
    rawThread_.SetRange(QString::number(firstSector), QString::number(endSector));
    rawThread_.Start(drive, path);
}

void ScanResults::StartVolumeScan(quint64 firstSector, quint64 endSector)
{
    GlobalApp::VolumeScanRequested = true;
    GlobalApp::ScanSaved = false;
    for (QWidget* w : std::initializer_list<QWidget*>{normalListButton_, fileListButton_, filteredListButton_,
                                                      listModeStrip_})
        w->hide();
    GlobalApp::ScanTime.start();
    unreadableSectors_ = 0;
    readErrorsReported_ = false;
    volumeThread_.SetRange(QString::number(firstSector), QString::number(endSector));
    // The thread copies the record; without one there is nothing to scan.
    if (!g_selectedDrive) return;
    volumeThread_.VolumeScanRequested = true;
    volumeThread_.ImageFileSource = GlobalApp::ImageFileSource;
    volumeThread_.SetTotals(&GlobalApp::Found);
    GlobalApp::WorkerRunning = true;
    volumeThread_.Start(*g_selectedDrive);
}

void ScanResults::StartResume(const QString& path)
{
    GlobalApp::ResumedScan = true;
    // resume/ knows no application state: the window hands its own in.
    EnsureFileSystemReaders();
    resumeThread_.SetContext({&GlobalApp::WorkerRunning, &GlobalApp::ScanSaved,
                              &GlobalApp::Found});
    resumeThread_.SetStore(store_);
    resumeThread_.SetReaders(GlobalApp::FatReader, GlobalApp::ExFatReader, GlobalApp::NtfsReader);
    PointReadersAtThisScan();
    resumeThread_.Start(path);
}
