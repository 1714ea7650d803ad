#include "fs/common/FsScanThread.h"

#include "app/GlobalApp.h"
#include "devices/SizeText.h"
#include "fs/common/FsReader.h"

#include <QMutexLocker>

FsScanThread::FsScanThread(FsReader* reader)
    : FsScanThread(
          reader,
          [reader](uint64_t s, uint64_t e, DriveRecord* d, const QString& p) {
              if (reader) reader->Initialize(s, e, d, p);
          },
          [reader] {
              if (reader) reader->ScanVolume();
          })
{
}

FsScanThread::FsScanThread(QObject* reader, InitializeCall initialize, std::function<void()> scanVolume)
    : reader_(reader), initialize_(std::move(initialize)), scanVolume_(std::move(scanVolume))
{
}

FsScanThread::~FsScanThread()
{
    waitCondition_.wakeAll();
    wait();
}

void FsScanThread::Start(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath)
{
    QMutexLocker lock(&mutex_);
    startSector_ = startSector;
    endSector_ = endSector;
    drive_ = drive;
    devicePath_ = devicePath;
    if (isRunning()) {
        GlobalApp::StopRequested = true;
        waitCondition_.wakeAll();
    } else {
        start(QThread::LowPriority);
    }
}

QString FsScanThread::TotalsText(uint64_t bytes, uint32_t files, uint32_t folders)
{
    return tr("Total ") + SizeText(double(bytes)) + tr(" in ") + QString::number(files) + tr(" File(s)") + tr(" in ") +
           QString::number(folders) + tr(" Folder(s)");
}

void FsScanThread::run()
{
    QMutexLocker lock(&mutex_);
    GlobalApp::WorkerRunning = true;
    if (!GlobalApp::StopRequested) RunScan();
    emit HideMacFileSysWidget(TotalsText(GlobalApp::FoundBytesTotal, GlobalApp::FoundFileCount,
                                         GlobalApp::FoundFolderCount));
    if (GlobalApp::StopRequested) {
        emit AbortProcess();
        emit ShowRootDirChild();
    } else {
        emit HideRawFilesWidget();
        emit ShowRootDirChild();
        emit CheckIfNoDataFound();
        emit CompleteProcess();
    }
    GlobalApp::StopRequested = false;
    GlobalApp::WorkerRunning = false;
}

void FsScanThread::RunScan()
{
    emit initialToolBarSettings();
    if (ClearsLostEntrySearch()) GlobalApp::LostEntrySearch = false;
    if (!reader_) return;
    // One set of relays per run; the previous thread object's went with it.
    QObject::disconnect(reader_, nullptr, this, nullptr);
    // By signature, so that every reader class with these signals is relayed.
    connect(reader_, SIGNAL(SetMaxProgressValue(ulong)), this, SIGNAL(SetProgressMaxValueForFile(ulong)));
    connect(reader_, SIGNAL(SetProgressValue(ulong)), this, SIGNAL(SetProgressValueForSearching(ulong)));
    connect(reader_, SIGNAL(ProcessInfo(QString)), this, SIGNAL(ShowProcessInfo(QString)));
    connect(reader_, SIGNAL(ProcessInfo(QString,QString,QString)), this,
            SIGNAL(ShowProcessInfo(QString,QString,QString)));
    connect(reader_, SIGNAL(SetStatusMsg()), this, SIGNAL(OnSetStatusMsg()));
    connect(reader_, SIGNAL(StepProgressBar()), this, SIGNAL(OnStepProgressBar()));
    if (initialize_) initialize_(startSector_, endSector_, drive_, QString(devicePath_));
    if (scanVolume_) scanVolume_();
}
