#include "save/QSavingFilesThread.h"

#include "core/ThreadEnd.h"
#include "carving/RawFileSys.h"
#include "devices/DriveRecord.h"
#include "platform/FileOps.h"
#include "save/SavingWalk.h"
#include "store/FoundItemStore.h"

#include <QDate>
#include <QMutexLocker>
#include <QTime>
#include <cerrno>
#include <cstring>
#include <unistd.h>

QSavingFilesThread::QSavingFilesThread(QObject* parent) : QThread(parent)
{
    qRegisterMetaType<SavingSummary>();
    shared_.WorkerRunning = &ownWorker_;
    shared_.SavingRunning = &ownSaving_;
    shared_.StartPending = &ownPending_;
    shared_.CdRawMode = &ownCdRaw_;
    shared_.ListMode = &ownListMode_;
    shared_.RecoveryDestination = &ownDestination_;
    // This object lives on the window's thread: the run's end is queued there.
    connect(this, &QSavingFilesThread::RunEnded, this, &QSavingFilesThread::OnRunEnded);
}

void QSavingFilesThread::SetShared(const SavingShared& shared)
{
    QMutexLocker lock(&startMutex_);
    // A missing flag stays the thread's own.
    if (shared.WorkerRunning) shared_.WorkerRunning = shared.WorkerRunning;
    if (shared.SavingRunning) shared_.SavingRunning = shared.SavingRunning;
    if (shared.StartPending) shared_.StartPending = shared.StartPending;
    if (shared.CdRawMode) shared_.CdRawMode = shared.CdRawMode;
    if (shared.ListMode) shared_.ListMode = shared.ListMode;
    if (shared.RecoveryDestination) shared_.RecoveryDestination = shared.RecoveryDestination;
    shared_.Fat = shared.Fat;
    shared_.ExFat = shared.ExFat;
    shared_.Ntfs = shared.Ntfs;
}

QSavingFilesThread::~QSavingFilesThread()
{
    if (isRunning()) RequestStop();
    waitCondition_.wakeAll();
    wait();
    MarkJoined(this);
    // A run whose end was still queued leaves no flag raised.
    if (lowered_ != started_) LowerFlags();
}

void QSavingFilesThread::OnRunEnded(quint64 run)
{
    if (run != started_) return;
    lowered_ = run;
    LowerFlags();
}

void QSavingFilesThread::LowerFlags()
{
    (*shared_.StartPending) = false;
    (*shared_.SavingRunning) = false;
    (*shared_.WorkerRunning) = false;
}

void QSavingFilesThread::SetStore(const FoundItemStore* store)
{
    QMutexLocker lock(&startMutex_);
    store_ = store;
}

void QSavingFilesThread::RequestStop()
{
    // The flag first: nothing is locked on the way.
    stop_.Request();
}

void QSavingFilesThread::Start(const QString& devicePath, const QString& destination, int mode,
                               const DriveRecord* source)
{
    if (isRunning() && lowered_ != started_) {
        // A second start ends the save in progress; it does not wait for it.
        RequestStop();
        waitCondition_.wakeAll();
        return;
    }
    // The window has seen this run end (and offers Recover again) while
    // the thread still sends its last queued signals: a new start waits
    // for it to return rather than being taken for a stop.
    wait();
    {
        QMutexLocker lock(&startMutex_);
        last_.DevicePath = devicePath;
        last_.Destination = destination;
        last_.Mode = mode;
        last_.Source = source;
        ++last_.Count;
        devicePath_ = devicePath;
        destination_ = destination;
        fsByte_ = source ? source->FileSystemType : 0;
        removable_ = source && source->IsRemovable == 1;
        kind_ = source ? source->Kind : 0;
        handle_ = source ? source->Handle : nullptr;
        cdRaw_ = *shared_.CdRawMode;
        listMode_ = *shared_.ListMode;
        fat_ = shared_.Fat ? *shared_.Fat : nullptr;
        exfat_ = shared_.ExFat ? *shared_.ExFat : nullptr;
        ntfs_ = shared_.Ntfs ? *shared_.Ntfs : nullptr;
        run_ = ++started_;
    }
    (*shared_.StartPending) = true;
    (*shared_.RecoveryDestination) = destination;
    // A stop asked for before the run begins still holds: the run sees it
    // and ends at once. The run clears the request on its way out.
    // Flags up before the thread runs, so the window never sees it idle.
    (*shared_.WorkerRunning) = true;
    (*shared_.SavingRunning) = true;
    start(QThread::LowPriority);
}

QSavingFilesThread::StartArguments QSavingFilesThread::LastStart() const
{
    QMutexLocker lock(&startMutex_);
    return last_;
}

QString QSavingFilesThread::Dated(const QString& label)
{
    logTime_ = QDateTime::currentDateTime();
    return label + logTime_.date().toString(Qt::TextDate) + QLatin1Char(',') + logTime_.time().toString(Qt::TextDate);
}

void QSavingFilesThread::run()
{
    const RunEndMark ended(this);
    QMutexLocker lock(&mutex_);
    recovered_ = 0;
    failed_ = 0;
    skipped_ = 0;
    SavingSummary summary;
    summary.ListMode = 1;

    const FoundItemStore* store = nullptr;
    SavingSource source;
    QString destination;
    bool cdRaw = false;
    int32_t listMode = 1;
    quint64 run = 0;
    {
        QMutexLocker start(&startMutex_);
        store = store_;
        source.FsByte = fsByte_;
        source.Removable = removable_;
        source.Kind = kind_;
        source.DevicePath = devicePath_;
        source.Handle = handle_;
        destination = destination_;
        source.Fat = fat_;
        source.ExFat = exfat_;
        source.Ntfs = ntfs_;
        cdRaw = cdRaw_;
        listMode = listMode_;
        run = run_;
    }
    summary.ListMode = listMode;
    summary.Folder = destination + QLatin1Char('/') + tr("Root");
    // Carved items count in the carving engine's unit.
    source.SectorSize = RawFileSys::CarvingUnit(cdRaw);

    if (!stop_.Requested()) {
        emit initialToolBarOptionforSaving();
        if (store) {
            emit CreateSavingFilesLog(tr("Recovering Files"), tr("File Saving Start"), Dated(tr("Started on : ")));
            emit CreateSavingFilesLog(QString(), tr("File(s) recovery path : ") + destination, QString());
            const int destinationFd = OpenOrMakeFolder(destination);
            if (destinationFd < 0) {
                summary.DestinationError = QString::fromLocal8Bit(std::strerror(errno));
                emit CreateSavingFilesLog(
                    QString(), tr("The destination %1 cannot be opened: %2").arg(destination, summary.DestinationError),
                    QString());
                // Every marked file is then not recovered; the walk counts them.
            }
            SavingWalk walk(*store, source, listMode);
            walk.TopFolder = tr("Root");
            walk.DestinationPath = destination;
            walk.Saver.Stop = &stop_;
            walk.Saver.CdRawMode = cdRaw;
            walk.Saver.SectorReadLabel = [this](const QString& name, uint32_t n) {
                emit SetSectorReadLabel(name, ulong(n));
            };
            walk.Saver.FileSavingStart = [this](const QString& folder) { emit FileSavingStart(folder); };
            walk.Saver.SavingProgress = [this](int percent) { emit SavingProgress(percent); };
            walk.Saver.SavingFinish = [this] { emit SavingFinish(); };
            walk.Saver.Log = [this](const QString& line) { emit CreateSavingFilesLog(QString(), line, QString()); };
            walk.Saver.Renamed = [this](const QString& wanted, const QString& made) {
                emit CreateSavingFilesLog(
                    QString(), tr("%1 cannot be stored on the destination as it is; saved as %2").arg(wanted, made),
                    QString());
            };
            walk.Log = [this](const QString& a, const QString& b, const QString& c) {
                emit CreateSavingFilesLog(a, b, c);
            };
            SavingTotals totals;
            if (destinationFd >= 0) {
                totals = walk.Run(destinationFd);
                ::close(destinationFd);
            } else {
                totals = walk.Run(-1);
            }
            recovered_ = totals.Recovered;
            failed_ = totals.Failed;
            skipped_ = totals.Skipped;
            summary.Problems = totals.Problems;
            summary.FailedIds.reserve(qsizetype(totals.FailedIds.size()));
            for (int64_t id : totals.FailedIds) summary.FailedIds << qint64(id);
        }
    }

    // First, so that the window's flags are down when its end slots run.
    emit RunEnded(run);
    emit OnUncheckAllSelectedItem(store ? ulong(store->ItemCount()) : 0);
    emit HideSavingFilesWidget();
    emit TotalFilesRecovered(QString(), tr("Total Recovered Files: ") + QString::number(recovered_.load()), QString());
    // Skipped files are never counted as written: all three are said.
    emit CreateSavingFilesLog(
        QString(),
        tr("%1 file(s) written, %2 failed, %3 skipped").arg(recovered_.load()).arg(failed_.load()).arg(skipped_.load()),
        QString());
    if (stop_.Requested())
        emit CreateSavingFilesLog(QString(), tr("Process Aborted, user intervention"), Dated(tr("Aborted on : ")));
    else emit CreateSavingFilesLog(QString(), tr("Process Completed"), Dated(tr("Completed on : ")));
    emit ToolBarOptionsForSaving();
    summary.Written = recovered_;
    summary.Failed = failed_;
    summary.Skipped = skipped_;
    summary.Stopped = stop_.Requested();
    emit RunSummary(summary);
    stop_.Reset();
}
