#include "carving/QRawRecoveryThread.h"

#include "app/GlobalApp.h"
#include "carving/RawFileSys.h"

#include <QMutexLocker>

namespace {
uint64_t ToSector(const QString& text)
{
    bool ok = false;
    qulonglong v = text.trimmed().toULongLong(&ok, 10);
    return ok ? v : 0;
}
} // namespace

QRawRecoveryThread::QRawRecoveryThread(QObject* parent) : QThread(parent) {}

QRawRecoveryThread::~QRawRecoveryThread()
{
    RequestStop();
    wait();
}

void QRawRecoveryThread::SetRange(const QString& first, const QString& end)
{
    QMutexLocker lock(&Lock);
    StartSector = ToSector(first);
    EndSector = ToSector(end);
}

void QRawRecoveryThread::SetSink(CarveSink* sink)
{
    QMutexLocker lock(&Lock);
    sink_ = sink;
}

void QRawRecoveryThread::RequestStop()
{
    stop_ = true;  // the engine polls it: set before any lock is taken
    QMutexLocker lock(&Lock);
    // The parsers poll the application's stop request; it is raised only
    // while this thread scans, and run() clears it under the same lock, so
    // a late request never outlives the scan.
    if (running_) GlobalApp::StopRequested = true;
    WakeCondition.wakeAll();
}

void QRawRecoveryThread::Start(const DriveRecord* drive, const QString& devicePath)
{
    if (isRunning()) {
        // A scan is running: this call is a stop request.
        RequestStop();
        return;
    }
    {
        QMutexLocker lock(&Lock);
        Drive = drive;
        DevicePath = devicePath;
    }
    wait();  // a thread that has just left run() is finished at once
    stop_ = false;
    start(QThread::LowPriority);
}

void QRawRecoveryThread::run()
{
    uint64_t first, end;
    QString path;
    CarveSink* sink;
    {
        QMutexLocker lock(&Lock);
        first = StartSector;
        end = EndSector;
        path = DevicePath;
        sink = sink_;
        running_ = true;
    }
    GlobalApp::WorkerRunning = true;
    uint64_t unreadable = 0;
    if (!GlobalApp::StopRequested && !stop_) {
        RawFileSys engine;
        engine.Sink = sink;
        engine.ExternalStop = &stop_;
        // Forwarded on this thread; every argument is a copy, so receivers on
        // the GUI thread take them queued and the scan never waits for them.
        connect(&engine, &RawFileSys::SectorReadLabel, this, &QRawRecoveryThread::SetSectorReadText, Qt::DirectConnection);
        connect(&engine, &RawFileSys::MaxProgressRange, this, &QRawRecoveryThread::SetMaximumProgressRange,
                Qt::DirectConnection);
        connect(&engine, &RawFileSys::RawRecoveryWidgetVisibility, this,
                &QRawRecoveryThread::SetRawRecoverWidgetVisibility, Qt::DirectConnection);
        connect(&engine, &RawFileSys::GetPreview, this, &QRawRecoveryThread::GetFilePreview, Qt::DirectConnection);
        connect(&engine, &RawFileSys::FileFoundForPID, this, &QRawRecoveryThread::OnFileFoundForPID,
                Qt::DirectConnection);
        connect(&engine, &RawFileSys::AddDirToTree, this, &QRawRecoveryThread::SetDirToTree, Qt::DirectConnection);
        connect(&engine, &RawFileSys::CreateDirTreeRootItem, this, &QRawRecoveryThread::CreateDirTree,
                Qt::DirectConnection);
        connect(&engine, &RawFileSys::SectorUnreadable, this, &QRawRecoveryThread::SectorUnreadable,
                Qt::DirectConnection);
        emit ShowDiskTree();
        emit ShowRawFileProgressValue();
        emit initialToolBarOptionForRawRecovery();
        engine.CarveSectors(first, end, path);
        unreadable = engine.UnreadableCount;
    }
    lastUnreadable_ = unreadable;
    if (GlobalApp::StopRequested || stop_) {
        emit AbortProcess();
        emit ShowRootDirChild();
    } else {
        emit HideRawFilesWidget();
        emit ShowRootDirChild();
        emit CheckIfNoDataFound();
        // A scan that skipped sectors says so before it calls itself complete.
        if (unreadable) emit ScanReadErrors(unreadable);
        emit CompleteProcess();
    }
    emit OnFileFoundForPID(QString());
    QMutexLocker lock(&Lock);
    running_ = false;
    GlobalApp::StopRequested = false;
    GlobalApp::WorkerRunning = false;
}
