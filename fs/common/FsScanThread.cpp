#include "fs/common/FsScanThread.h"

#include "core/ThreadEnd.h"
#include "devices/DriveRecord.h"
#include "devices/SizeText.h"
#include "fs/common/FsReader.h"
#include "platform/Source.h"

#include <QMutexLocker>
#include <cstring>

FsScanThread::FsScanThread(FsReader* reader) : FsScanThread(reader, reader ? CallsOf(reader) : ReaderCalls{}) {}

FsScanThread::FsScanThread(QObject* reader, ReaderCalls calls) : reader_(reader), calls_(std::move(calls)) {}

void FsScanThread::SetReader(QObject* reader, ReaderCalls calls)
{
    if (isRunning()) return;
    reader_ = reader;
    calls_ = std::move(calls);
}

FsScanThread::~FsScanThread()
{
    // Only a running scan is stopped: the reader outlives this thread, and a
    // request left on its token would end the next window's scan at once.
    if (isRunning()) RequestStop();
    wait();
    MarkJoined(this);
}

StopToken& FsScanThread::Token() const
{
    StopToken* t = calls_.Stop ? calls_.Stop() : nullptr;
    return t ? *t : noReaderStop_;
}

void FsScanThread::RequestStop() { Token().Request(); }

void FsScanThread::Start(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath)
{
    if (isRunning()) {
        RequestStop();
        return;
    }
    SetVolume(startSector, endSector, drive, devicePath);
    start(QThread::LowPriority);
}

void FsScanThread::SetVolume(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath)
{
    QMutexLocker lock(&mutex_);
    startSector_ = startSector;
    endSector_ = endSector;
    drive_ = drive;
    devicePath_ = devicePath;
}

void FsScanThread::run()
{
    const RunEndMark ended(this);
    RunHere();
}

void FsScanThread::RunHere()
{
    StopToken& stop = Token();
    if (!stop.Requested()) RunScan();
    ReportEnd();
    // A stop asked for before the run ends this run only.
    stop.Reset();
}

void FsScanThread::ReportEnd()
{
    const StopToken& stop = Token();
    const ScanTotals* t = calls_.Totals ? calls_.Totals() : nullptr;
    emit HideMacFileSysWidget(t ? TotalsText(t->FoundBytes, t->FoundFiles, t->FoundFolders) : TotalsText(0, 0, 0));
    // Said before the end signals, so that the window's end message can tell it.
    const uint64_t unreadable = UnreadableSectors();
    if (calls_.PastSource && calls_.PastSource()) emit ScanVolumePastSource();
    if (unreadable) emit ScanReadErrors(unreadable);
    if (stop.Requested()) {
        emit AbortProcess();
        emit ShowRootDirChild();
    } else {
        emit HideRawFilesWidget();
        emit ShowRootDirChild();
        // Said before the end signals: a scan that stopped is not complete.
        TellWhereStopped();
        emit CheckIfNoDataFound();
        emit CompleteProcess();
    }
}

FsScanThread::Volume FsScanThread::TakeVolume()
{
    QMutexLocker lock(&mutex_);
    return {startSector_, endSector_, drive_, devicePath_};
}

uint64_t FsScanThread::UnreadableSectors()
{
    const auto [start, end, drive, path] = TakeVolume();
    (void)path;
    const uint64_t failedReads = calls_.UnreadableCount ? calls_.UnreadableCount() : 0;
    // Sectors, not failed reads: the source keeps each unreadable sector once,
    // however many reads met it. Skipped ones are read again first.
    // The handle the reader read through, else the drive's: never a look-up by path.
    SourceHandle src = calls_.Source ? calls_.Source() : nullptr;
    if (!src && drive) src = drive->Handle;
    if (!src) return failedReads;
    src->RevisitSkipped();
    const uint64_t unit = drive && drive->SectorSize ? drive->SectorSize : src->LogicalSectorSize();
    const uint64_t first = start > UINT64_MAX / unit ? UINT64_MAX : start * unit;
    const uint64_t count = end > start ? end - start : 0;
    const uint64_t bytes = count > UINT64_MAX / unit ? UINT64_MAX : count * unit;
    const uint64_t sectors = src->UnreadableSectorCount(first, bytes ? bytes : UINT64_MAX - first);
    return sectors ? sectors : failedReads;
}

void FsScanThread::TellWhereStopped()
{
    const SourceStop* stop = calls_.Stopped ? calls_.Stopped() : nullptr;
    if (!stop || !stop->Gone) return;
    const Volume v = TakeVolume();
    // Told in the drive's own sectors, as the range was given; the reader
    // may have read in the volume's unit.
    const uint64_t unit = v.Drive && v.Drive->SectorSize ? v.Drive->SectorSize : 512;
    const uint64_t own = stop->Unit ? stop->Unit : unit;
    uint64_t at = stop->AtSector;
    if (own != unit) at = at > UINT64_MAX / own ? UINT64_MAX / unit : at * own / unit;
    emit ScanStoppedEarly(at, v.End, stop->Error ? QString::fromLocal8Bit(std::strerror(stop->Error)) : QString());
}

void FsScanThread::RunScan()
{
    emit initialToolBarSettings();
    if (!reader_) return;
    if (ClearsLostEntrySearch() && calls_.Totals) {
        if (ScanTotals* t = calls_.Totals()) t->LostEntrySearch = false;
    }
    // One set of relays per run; the previous thread object's went with it.
    QObject::disconnect(reader_, nullptr, this, nullptr);
    RelayReader();
    const auto [start, end, drive, path] = TakeVolume();
    if (calls_.Initialize) calls_.Initialize(start, end, drive, path);
    if (calls_.ScanVolume && !Token().Requested()) calls_.ScanVolume();
}

void FsScanThread::RelayReader()
{
    // By signature, so that every reader class with these signals is relayed.
    connect(reader_, SIGNAL(SetMaxProgressValue(ulong)), this, SIGNAL(SetProgressMaxValueForFile(ulong)));
    connect(reader_, SIGNAL(SetProgressValue(ulong)), this, SIGNAL(SetProgressValueForSearching(ulong)));
    connect(reader_, SIGNAL(ProcessInfo(QString)), this, SIGNAL(ShowProcessInfo(QString)));
    connect(reader_, SIGNAL(ProcessInfo(QString, QString, QString)), this,
            SIGNAL(ShowProcessInfo(QString, QString, QString)));
    connect(reader_, SIGNAL(SetStatusMsg()), this, SIGNAL(OnSetStatusMsg()));
    connect(reader_, SIGNAL(StepProgressBar()), this, SIGNAL(OnStepProgressBar()));
}
