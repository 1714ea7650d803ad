#include "fs/common/FsScanThread.h"

#include "app/GlobalApp.h"
#include "fs/common/FsReader.h"

#include <QMutexLocker>

FsScanThread::FsScanThread(FsReader* reader) : reader_(reader) {}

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
    double value;
    QString unit;
    if (bytes >= (uint64_t(1) << 30)) {
        value = double(bytes) / double(uint64_t(1) << 30);
        unit = tr(" GB");
    } else if (bytes >= (uint64_t(1) << 20)) {
        value = double(bytes) / double(uint64_t(1) << 20);
        unit = tr(" MB");
    } else {
        value = double(bytes) / 1024.0;
        unit = tr(" KB");
    }
    QString text = QStringLiteral("%1").arg(value, 0, 'g', 4);
    const qsizetype dot = text.indexOf(u'.');
    if (dot >= 0) text.truncate(dot + 3);
    return tr("Total ") + text + unit + tr(" in ") + QString::number(files) + tr(" File(s)") + tr(" in ") +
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
    connect(reader_, &FsReader::SetMaxProgressValue, this, &FsScanThread::SetProgressMaxValueForFile);
    connect(reader_, &FsReader::SetProgressValue, this, &FsScanThread::SetProgressValueForSearching);
    connect(reader_, qOverload<QString>(&FsReader::ProcessInfo), this,
            qOverload<QString>(&FsScanThread::ShowProcessInfo));
    connect(reader_, qOverload<QString, QString, QString>(&FsReader::ProcessInfo), this,
            qOverload<QString, QString, QString>(&FsScanThread::ShowProcessInfo));
    connect(reader_, &FsReader::SetStatusMsg, this, &FsScanThread::OnSetStatusMsg);
    connect(reader_, &FsReader::StepProgressBar, this, &FsScanThread::OnStepProgressBar);
    reader_->Initialize(startSector_, endSector_, drive_, QString(devicePath_));
    reader_->ScanVolume();
}
