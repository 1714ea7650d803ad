/*
 * Runs one scan of an HFS or HFS+ volume around a single HfsReader and turns its outcome into log
 * lines and signals. The setters store settings here or in the reader, Prepare copies the drive
 * record and hands its sector range to the base class, and InitializeReader passes the block
 * range, the request and the settings on when the base calls back. ReportEnd then announces the
 * result and clears the one-time settings. Range and request must therefore be set anew before
 * each scan, while the store, the sink and the totals stay.
 */
#include "fs/hfs/QThreadScanVolume.h"

#include "carving/RawFileSys.h"
#include "carving/StoreCarveSink.h"
#include "core/ThreadEnd.h"
#include "store/FoundItemStore.h"

#include <cstring>

namespace {

QString SourcePathOf(const DriveRecord& d, bool imageFile) { return imageFile ? d.GetName() : d.GetDevicePath(); }

}  // namespace

// The base gets a null reader and empty calls first, because reader_ is a member and is built only
// after the base constructor has finished. SetReader then supplies the real ones.
QThreadScanVolume::QThreadScanVolume(QObject* parent) : FsScanThread(nullptr, ReaderCalls{})
{
    setParent(parent);
    ReaderCalls calls = CallsOf(&reader_);
    // Wraps only the Initialize call, so the range and settings are copied when the reader is
    // placed, not when they were set.
    calls.Initialize = [this](uint64_t s, uint64_t e, DriveRecord* d, const QString& p) {
        InitializeReader(s, e, d, p);
    };
    SetReader(&reader_, std::move(calls));
}

QThreadScanVolume::~QThreadScanVolume()
{
    // Before the reader goes. Only a running scan is stopped: the token may
    // be the session's, which outlives this thread.
    if (isRunning()) RequestStop();
    // The join belongs in this body: the run uses reader_, drive_ and the sink, and calls
    // overrides of this class, which are gone once the base destructor runs.
    wait();
    MarkJoined(this);
}

void QThreadScanVolume::SetTotals(ScanTotals* totals)
{
    // Null switches back to the reader's own totals rather than storing a null pointer to count
    // through.
    if (totals) reader_.Scan.Totals = totals;
    else reader_.UseOwnTotals();
}

void QThreadScanVolume::SetSink(CarveSink* sink) { reader_.Sink = sink; }

void QThreadScanVolume::SetStore(FoundItemStore* store)
{
    // Replacing storeSink_ destroys the old sink, to which reader_.Sink still points until the
    // last line here, so no scan may run meanwhile. A null store leaves the reader without any
    // sink.
    if (isRunning()) return;
    store_ = store;
    storeSink_ = store ? std::make_unique<StoreCarveSink>(*store) : nullptr;
    reader_.Store = store;
    reader_.Sink = storeSink_.get();
}

void QThreadScanVolume::ClearFoundItemHashes()
{
    if (!store_ || isRunning()) return;
    // The whole store goes at once: children lists and the id list that
    // still named freed items would dangle.
    store_->FreeAllItems();
    store_->ResetForNewScan();
    // The sink outlives a scan, so it is reset together with the store it files into.
    if (storeSink_) storeSink_->Reset();
}

void QThreadScanVolume::SetRange(const QString& firstBlock, const QString& endBlock)
{
    // The texts "100" and "" store 100 and 0, which means from block 100 to the volume's last
    // block.
    bool ok = false;
    const qulonglong f = firstBlock.toULongLong(&ok);
    firstBlock_ = ok ? f : 0;
    const qulonglong e = endBlock.toULongLong(&ok);
    endBlock_ = ok ? e : 0;
}

void QThreadScanVolume::UseContext(const ScanContext& scan)
{
    if (isRunning()) return;
    reader_.UseContext(scan);
}

void QThreadScanVolume::Prepare(const DriveRecord& drive)
{
    drive_ = drive;
    reader_.Reset();
    reader_.ResetStop();
    // The exclusive end saturates instead of wrapping. With start 10 and a count of UINT64_MAX - 5
    // the plain sum would wrap to 4, an end before the start.
    const uint64_t end =
        drive_.SectorCount > UINT64_MAX - drive_.StartSector ? UINT64_MAX : drive_.StartSector + drive_.SectorCount;
    // Passes a pointer to the member copy, so the caller's record may go away; drive_ must stay
    // unchanged while a scan runs.
    SetVolume(drive_.StartSector, end, &drive_, SourcePathOf(drive_, ImageFileSource));
}

void QThreadScanVolume::Start(const DriveRecord& drive)
{
    if (isRunning()) return;
    Prepare(drive);
    // The store is emptied before the thread starts, so the scan files into an empty one. Without
    // a store this does nothing, and SetDrive leaves the store as it is.
    ClearFoundItemHashes();
    start(QThread::LowPriority);
}

void QThreadScanVolume::SetDrive(const DriveRecord& drive)
{
    if (isRunning()) return;
    Prepare(drive);
}

void QThreadScanVolume::ScanVolume() { RunHere(); }

void QThreadScanVolume::InitializeReader(uint64_t startSector, uint64_t endSector, DriveRecord* drive,
                                         const QString& path)
{
    // These are copies made before Initialize, so a later SetRange does not alter the range given
    // to this scan.
    reader_.CarveRequested = VolumeScanRequested;
    reader_.FirstBlock = firstBlock_;
    reader_.EndBlock = endBlock_;
    reader_.CacheDropInterval = CacheDropInterval;
    reader_.PreviewSetting = PreviewSetting;
    reader_.Initialize(startSector, endSector, drive, path);
}

void QThreadScanVolume::RelayReader()
{
    // Direct: each relayed signal leaves on the scanning thread, as the
    // reader emits it, and its receivers pick how they take it.
    const HfsReader* r = &reader_;
    const auto direct = Qt::DirectConnection;
    connect(r, &HfsReader::GetPreview, this, &QThreadScanVolume::GetPreview, direct);
    connect(r, &HfsReader::initialToolBarSettingsForMacFileSys, this,
            &QThreadScanVolume::initialToolBarSettingsForMacFileSys, direct);
    connect(r, &HfsReader::ShowRawRecoveryFiles, this, &QThreadScanVolume::ShowRawRecoveryFiles, direct);
    connect(r, &HfsReader::FileFoundForPID, this, &QThreadScanVolume::FileFoundForPID, direct);
    connect(r, &HfsReader::GetCatalogFileNode_BadHeader, this, &QThreadScanVolume::GetCatalogFileNode_BadHeader,
            direct);
    connect(r, &HfsReader::SetMaxProgressForCatalogNodeSize, this, &QThreadScanVolume::SetMaxProgressForCatalogNodeSize,
            direct);
    connect(r, &HfsReader::GetCatalogFileNodeSize_BadHeaderProgress, this,
            &QThreadScanVolume::GetCatalogFileNodeSize_BadHeaderProgress, direct);
    connect(r, &HfsReader::DeletedScanMaxProgress, this, &QThreadScanVolume::DeletedScanMaxProgress, direct);
    connect(r, &HfsReader::DeletedScanSectorRead, this, &QThreadScanVolume::DeletedScanSectorRead, direct);
    connect(r, &HfsReader::CreateMacFileSysLog, this, &QThreadScanVolume::CreateMacFileSysLog, direct);
}

// Emits the same signal that relays the reader's log lines, so receivers get both through one
// connection.
void QThreadScanVolume::Log(const QString& first, const QString& event, const QString& when)
{
    emit CreateMacFileSysLog(first, event, when);
}

void QThreadScanVolume::ReportEnd()
{
    // A stop asked for; a source that went ends the scan as one that ran to its end.
    lastStopped_ = reader_.StopRequested();
    // A block that cannot be read is skipped whole.
    if (const uint64_t unreadable = reader_.CarvedUnreadableSectors()) emit ScanReadErrors(unreadable);
    // A requested stop wins over a lost source: when both happened, the scan is logged as aborted
    // and ScanStoppedEarly is not sent.
    if (lastStopped_) {
        Log(QString(), tr("Process Aborted by User"), tr("Aborted on : ") + HfsReader::DateTimeText());
        emit ShowRootDirChild();
        emit HideRawFilesWidget();
        emit AbortProcess();
    } else {
        const SourceStop& gone = reader_.SourceStopped;
        if (gone.Gone) {
            // Said before the end signals: a scan that stopped is not complete.
            Log(QString(), tr("Process Stopped: the source cannot be read"),
                tr("Stopped on : ") + HfsReader::DateTimeText());
            const auto [at, end] = reader_.StopPlace();
            // An error number of 0 gives an empty text, since there is no system message to show.
            emit ScanStoppedEarly(at, end, gone.Error ? QString::fromLocal8Bit(std::strerror(gone.Error)) : QString());
        } else {
            Log(QString(), tr("Process Completed"), tr("Completed on : ") + HfsReader::DateTimeText());
        }
        emit ShowRootDirChild();
        emit HideRawFilesWidget();
        emit CheckIfNoDataFound();
        emit CompleteProcess();
    }
    emit HideRawRecoverWidget(RawFileSys::TotalSummaryText(reader_.Totals()));
    emit FileFoundForPID(QString());

    // Range and request serve one scan. Left in place, they would make the next scan carve the old
    // range unasked.
    firstBlock_ = 0;
    endBlock_ = 0;
    VolumeScanRequested = false;
}
