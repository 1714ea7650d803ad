#include "carving/QRawRecoveryThread.h"

#include "core/ThreadEnd.h"
#include "carving/RawFileSys.h"
#include "devices/DriveRecord.h"

#include <QMutexLocker>
#include <cstring>

QRawRecoveryThread::QRawRecoveryThread(QObject* parent) : QThread(parent) {}

QRawRecoveryThread::~QRawRecoveryThread()
{
    RequestStop();
    wait();
    MarkJoined(this);
}

void QRawRecoveryThread::SetRange(uint64_t first, uint64_t end)
{
    QMutexLocker lock(&Lock);
    StartSector = first;
    EndSector = end;
}

void QRawRecoveryThread::SetSink(CarveSink* sink)
{
    QMutexLocker lock(&Lock);
    sink_ = sink;
}

void QRawRecoveryThread::SetTotals(ScanTotals* totals)
{
    QMutexLocker lock(&Lock);
    totals_ = totals;
}

void QRawRecoveryThread::SetCdRawMode(bool raw)
{
    QMutexLocker lock(&Lock);
    cdRawMode_ = raw;
}

void QRawRecoveryThread::SetShowPreview(bool on)
{
    QMutexLocker lock(&Lock);
    showPreview_ = on;
}

void QRawRecoveryThread::RequestStop()
{
    stop_.Request();  // the engine and its parsers poll it: set before any lock is taken
    QMutexLocker lock(&Lock);
    WakeCondition.wakeAll();
}

bool QRawRecoveryThread::Start(const DriveRecord* drive, const QString& devicePath)
{
    if (isRunning()) return false;
    {
        QMutexLocker lock(&Lock);
        Drive = drive;
        DevicePath = devicePath;
    }
    wait();  // a thread that has just left run() is finished at once
    MarkJoined(this);
    stop_.Reset();
    start(QThread::LowPriority);
    return true;
}

void QRawRecoveryThread::run()
{
    const RunEndMark ended(this);
    uint64_t first, end;
    QString path;
    CarveSink* sink;
    ScanTotals* totals;
    bool cdRaw, preview;
    uint32_t diskUnit = 512;
    std::shared_ptr<Source> handle;
    {
        QMutexLocker lock(&Lock);
        first = StartSector;
        end = EndSector;
        path = DevicePath;
        sink = sink_;
        totals = totals_;
        cdRaw = cdRawMode_;
        preview = showPreview_;
        if (Drive && Drive->SectorSize) diskUnit = Drive->SectorSize;
        if (Drive) handle = Drive->Handle;
        running_ = true;
    }
    // The range counts the drive's own sectors (4,096 bytes on a 4Kn disk);
    // the engine counts its unit.
    const uint32_t unit = RawFileSys::CarvingUnit(cdRaw);
    if (!cdRaw && diskUnit != unit && diskUnit % unit == 0) {
        const uint64_t per = diskUnit / unit;
        first = first > UINT64_MAX / per ? UINT64_MAX : first * per;
        end = end > UINT64_MAX / per ? UINT64_MAX : end * per;
    }
    uint64_t unreadable = 0;
    bool stoppedEarly = false;
    uint64_t stoppedAt = 0, stopEnd = 0;
    QString why;
    if (!stop_.Requested()) {
        RawFileSys engine;
        engine.SetCdRawMode(cdRaw);
        engine.Src = handle;  // null: the engine looks path up
        engine.Sink = sink;
        engine.Stop = &stop_;
        engine.Totals = totals;
        engine.PreviewSetting = [preview] { return preview; };
        // Forwarded on this thread; every argument is a copy, so receivers on
        // the GUI thread take them queued and the scan never waits for them.
        connect(&engine, &RawFileSys::SectorReadLabel, this, &QRawRecoveryThread::SetSectorReadText,
                Qt::DirectConnection);
        connect(&engine, &RawFileSys::MaxProgressRange, this, &QRawRecoveryThread::SetMaximumProgressRange,
                Qt::DirectConnection);
        connect(&engine, &RawFileSys::RawRecoveryWidgetVisibility, this,
                &QRawRecoveryThread::SetRawRecoverWidgetVisibility, Qt::DirectConnection);
        connect(&engine, &RawFileSys::GetPreview, this, &QRawRecoveryThread::GetFilePreview, Qt::DirectConnection);
        connect(&engine, &RawFileSys::FileFoundForPID, this, &QRawRecoveryThread::OnFileFoundForPID,
                Qt::DirectConnection);
        // The folders and files reach the window through the sink only.
        emit initialToolBarOptionForRawRecovery();
        engine.CarveSectors(first, end, path);
        unreadable = engine.UnreadableCount;
        if (engine.SourceUnavailable) {
            stoppedEarly = true;
            // Told in the drive's own sectors, as the range was given.
            const uint64_t per = !cdRaw && diskUnit != unit && diskUnit % unit == 0 ? diskUnit / unit : 1;
            stoppedAt = engine.StoppedAtSector / per;
            stopEnd = end / per;
            why = engine.LastReadError ? QString::fromLocal8Bit(std::strerror(engine.LastReadError)) : QString();
        }
    }
    lastUnreadable_ = unreadable;
    if (stop_.Requested()) {
        emit AbortProcess();
        emit ShowRootDirChild();
    } else {
        emit HideRawFilesWidget();
        emit ShowRootDirChild();
        // Said before the end signals: a scan that stopped is not complete.
        if (stoppedEarly) emit ScanStoppedEarly(stoppedAt, stopEnd, why);
        emit CheckIfNoDataFound();
        // A scan that skipped sectors says so before it calls itself complete.
        if (unreadable) emit ScanReadErrors(unreadable);
        emit CompleteProcess();
    }
    emit OnFileFoundForPID(QString());
    QMutexLocker lock(&Lock);
    running_ = false;
}
