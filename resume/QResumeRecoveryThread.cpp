#include "resume/QResumeRecoveryThread.h"

#include "core/ThreadEnd.h"
#include "devices/SizeText.h"

#include "carving/RawFileSys.h"
#include "fs/common/FsScanThread.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "platform/Source.h"
#include "resume/SavedDrive.h"
#include "resume/ScanInformationFile.h"
#include "store/FoundItemStore.h"
#include "store/ReservedIds.h"

#include <QMutexLocker>
#include <type_traits>

namespace {

constexpr uint32_t kFsProgressEvery = 2048;
constexpr uint32_t kRawProgressEvery = 4096;

// Whether a file read back from a scan file fits its source: a FAT or exFAT
// file is no larger than the source, a carved file's run ends inside it.
// An NTFS file may be sparse or compressed beyond it; its saver reads its
// runs again from the volume.
bool ItemFitsSource(const FoundFileInfo& f, bool fsMode, uint8_t fsByte, uint64_t sourceBytes)
{
    if (f.IsFolder()) return true;
    const bool carved = !fsMode || f.IsRawFile;
    if (fsByte == kFsNtfs && !carved) return true;
    if (f.Size > sourceBytes) return false;
    // Carved starts count sectors of at least 512 bytes.
    return !carved || f.Start <= (sourceBytes - f.Size) / 512;
}

}  // namespace

QResumeRecoveryThread::QResumeRecoveryThread(QObject* parent) : QThread(parent)
{
    SetContext({});
    // This object lives on the window's thread: the run's notices are queued
    // there, ahead of the window's own slots.
    connect(this, &QResumeRecoveryThread::SavedScanOpened, this, [this] { *ctx_.ScanSaved = true; });
    connect(this, &QResumeRecoveryThread::RunEnded, this, [this](quint64 run) {
        if (run != started_) return;
        lowered_ = run;
        *ctx_.WorkerRunning = false;
    });
}

QResumeRecoveryThread::~QResumeRecoveryThread()
{
    if (isRunning()) RequestStop();
    waitCondition_.wakeAll();
    wait();
    MarkJoined(this);
    // A run whose end was still queued leaves no flag raised.
    if (lowered_ != started_) *ctx_.WorkerRunning = false;
}

void QResumeRecoveryThread::SetContext(const ResumeContext& c)
{
    ctx_.WorkerRunning = c.WorkerRunning ? c.WorkerRunning : &ownRunning_;
    ctx_.ScanSaved = c.ScanSaved ? c.ScanSaved : &ownSaved_;
    ctx_.Totals = c.Totals ? c.Totals : &ownTotals_;
}

void QResumeRecoveryThread::RequestStop() { stop_.Request(); }

void QResumeRecoveryThread::SetReaders(CDosPartition* fat, CexFAT* exfat, NTFileSys* ntfs)
{
    fat_ = fat;
    exfat_ = exfat;
    ntfs_ = ntfs;
}

void QResumeRecoveryThread::Start(const QString& scanFile)
{
    if (isRunning()) {
        // Stop first, before any lock: the running read holds the mutex.
        RequestStop();
        waitCondition_.wakeAll();
        QMutexLocker lock(&mutex_);
        scanFile_ = scanFile;
        return;
    }
    QMutexLocker lock(&mutex_);
    scanFile_ = scanFile;
    run_ = ++started_;
    // Up before the thread runs, so the window never sees it idle.
    *ctx_.WorkerRunning = true;
    // A stop asked for before the read begins still holds: the run ends at
    // once and clears it on its way out.
    start(QThread::LowPriority);
}

void QResumeRecoveryThread::run()
{
    const RunEndMark ended(this);
    RunResume();
}

void QResumeRecoveryThread::RunResume()
{
    QMutexLocker lock(&mutex_);
    if (!stop_.Requested()) ReadScanInformation();
    // A file refused whole has told so through ErrorInFile.
    if (!stop_.Requested() && lastError_.isEmpty() && (!faults_.isEmpty() || itemsPastSource_))
        emit ScanFileDamaged(faults_, itemsRead_, itemsPastSource_);
    // First, so that the window's flag is down when its end slots run.
    emit RunEnded(run_);
    emit HideMacFileSysWidget(TotalsText(ctx_.Totals->FoundBytes, ctx_.Totals->FoundFiles, ctx_.Totals->FoundFolders));
    if (stop_.Requested()) {
        emit AbortProcess();
        emit ShowRootDirChild();
    } else {
        emit OnRawRecoveryWidgetHide();
        emit ShowRootDirChild();
        emit CheckIfNoDataFound();
        emit CompleteProcess();
    }
    stop_.Reset();
}

void QResumeRecoveryThread::Fail(const QString& text)
{
    lastError_ = text;
    emit ErrorInFile(text);
}

void QResumeRecoveryThread::SetSavedDriveName(const QString& name)
{
    QMutexLocker lock(&mutex_);
    savedDriveName_ = name;
}

bool QResumeRecoveryThread::CheckScanFileDrive(const QString& scanFile)
{
    DriveRecord r{};
    if (!scaninfo::ReadHeadAndDriveRecord(scanFile, r)) return false;
    if (FindSavedDrive(r)) return true;
    QString name;
    {
        QMutexLocker lock(&mutex_);
        name = savedDriveName_;
    }
    emit HintForConnectDrive(name);
    return false;
}

void QResumeRecoveryThread::ResetScanState()
{
    if (store_) store_->FreeAllItems();
    if (fat_) fat_->Cleanup();
    if (exfat_) exfat_->Cleanup();
    if (ntfs_) ntfs_->Cleanup();
}

void QResumeRecoveryThread::ReadScanInformation()
{
    lastError_.clear();
    itemsRead_ = 0;
    itemsPastSource_ = 0;
    readToEnd_ = false;
    faults_.clear();
    scaninfo::Reader in;
    const scaninfo::Reader::Status opened = in.Open(scanFile_);
    if (opened != scaninfo::Reader::Status::Ok) return Fail(scaninfo::Reader::ErrorText(opened));
    DriveRecord r{};
    if (!in.ReadDriveRecord(r)) return Fail(scaninfo::kNotValidText);

    ctx_.Totals->FoundFolders = 0;
    ctx_.Totals->FoundFiles = 0;
    ctx_.Totals->FoundBytes = 0;
    ctx_.Totals->Entries = 0;
    RenewDevicePath(r);
    r.Next = nullptr;
    drive_ = r;
    // The store names its roots after the scan's own source; the window
    // takes the record on its own thread, ahead of the signals that follow.
    if (store_) store_->SetSource(r);
    emit SourceResumed(r);
    ResetScanState();
    if (!FindSavedDrive(r)) {
        emit HintForConnectDrive(savedDriveName_);
        lastError_ = QStringLiteral("The scanned drive is not attached");
        return;
    }
    emit SavedScanOpened();
    emit ResumeRecoveryInitialSettings();

    const uint32_t ss = scaninfo::StoredSectorSize(r);
    const QString path = SavedDevicePath(r);
    const std::shared_ptr<Source> source = SourceCache::Instance().Get(path.toStdString());
    const uint64_t sourceBytes = source ? source->Size() : 0;
    const bool fsMode = scaninfo::IsFileSystemMode(r);
    emit FileTypeVisible(fsMode);
    int readerCode = 0;
    // A block whose fields cannot be is refused before any reader takes them.
    auto refuseBlock = [&] {
        if (const char* why = in.BlockProblem()) faults_ << QString::fromLatin1(why);
        Fail(scaninfo::kNotValidText);
    };
    // The block goes to the reader of its file system (made here when the
    // thread was given none) once it has passed its checks.
    auto restore = [&](auto& reader, auto& own, auto block, auto read, int code) {
        if (!(in.*read)(r, block)) return false;
        if (!reader) {
            own = std::make_unique<typename std::remove_reference_t<decltype(own)>::element_type>();
            reader = own.get();
        }
        reader->Store = store_;
        reader->RestoreState(scaninfo::SavedVolume(r, path, block.VolumeLength), source, std::move(block));
        readerCode = code;
        return true;
    };
    if (r.FileSystemType == kFsFat) {
        if (!restore(fat_, ownFat_, scaninfo::FatBlock(), &scaninfo::Reader::ReadFatBlock, kReaderFat))
            return refuseBlock();
    } else if (r.FileSystemType == kFsExFat) {
        if (!restore(exfat_, ownExFat_, scaninfo::ExFatBlock(), &scaninfo::Reader::ReadExFatBlock, kReaderExFat))
            return refuseBlock();
    } else if (r.FileSystemType == kFsNtfs) {
        if (!restore(ntfs_, ownNtfs_, scaninfo::NtfsBlock(), &scaninfo::Reader::ReadNtfsBlock, kReaderNtfs))
            return refuseBlock();
    } else if (const char* why = scaninfo::DriveRecordProblem(r)) {
        faults_ << QString::fromLatin1(why);
        return Fail(scaninfo::kNotValidText);
    }

    uint32_t count = 0;
    if (!in.ReadItemCount(count)) return Fail(scaninfo::kNotValidText);
    emit ResumeMaxProgress(count);
    if (!store_) return;

    // First every record is read and the tree they make checked, so that
    // nothing is filed under a folder that is not there.
    std::vector<FoundFileInfo> items;
    uint32_t index = 0;
    bool damaged = false;
    uint32_t badIds = 0;
    for (FoundFileInfo f; index < count; ++index) {
        if (stop_.Requested()) break;
        const int got = in.ReadItem(fsMode, f);
        if (got <= 0) {
            damaged = true;
            if (got < 0) faults_ << QStringLiteral("item %1 has a name or text longer than any item's").arg(index + 1);
            break;
        }
        ++itemsRead_;
        if (!ItemFitsSource(f, fsMode, r.FileSystemType, sourceBytes)) {
            ++itemsPastSource_;
            continue;
        }
        // Past a file system's root, ids are records from 1 on (NTFS would
        // read MFT record 0, $MFT itself); a carving tree's ids begin at its root.
        if (f.Id < (!fsMode ? kCarvingRootId : items.empty() ? 0 : 1)) {
            ++badIds;
            continue;
        }
        items.push_back(std::move(f));
    }
    if (badIds) faults_ << QStringLiteral("%1 item(s) have an id no found item can have; left out").arg(badIds);
    if (damaged && index < count)
        faults_
            << QStringLiteral("it holds %1 whole item(s) of the %2 it counts; the rest are lost").arg(index).arg(count);
    else if (!stop_.Requested() && in.Position() != in.FileSize())
        faults_ << QStringLiteral("%1 byte(s) follow its last counted item").arg(in.FileSize() - in.Position());
    // The first record of a file-system scan is the root's place.
    const int64_t rootId = readerCode == kReaderFat     ? kFatRootId
                           : readerCode == kReaderExFat ? kExFatRootId
                           : readerCode == kReaderNtfs  ? kNtfsRootId
                                                        : kCarvingRootId;
    const scaninfo::TreeMending mended =
        scaninfo::MendItemTree(items, fsMode && !items.empty() ? 1 : 0, rootId, rootId);
    if (mended.RepeatedIds)
        faults_ << QStringLiteral("%1 item(s) repeat the id of another; left out").arg(mended.RepeatedIds);
    if (mended.Orphans)
        faults_ << QStringLiteral("%1 item(s) name a folder the file does not hold; put under the root")
                       .arg(mended.Orphans);
    if (mended.Looped)
        faults_ << QStringLiteral("%1 item(s) are their own folder or in a loop of folders; put under the root")
                       .arg(mended.Looped);

    store_->SetSectorSize(ss);
    // The embedded-image fields come from the file; nothing is read again.
    store_->SetCheckEmbeddedImages(false);
    uint32_t sinceProgress = 0;
    for (size_t at = 0; at < items.size(); ++at) {
        if (stop_.Requested()) break;
        FoundFileInfo& f = items[at];
        const uint32_t progressIndex = uint32_t(at);
        if (fsMode) {
            if (ctx_.Totals->Entries == 0) {
                ctx_.Totals->Entries = 1;
                ctx_.Totals->FoundFolders += 1;
                store_->CreateRootItem(readerCode);
            } else {
                ctx_.Totals->Entries += 1;
                // A file without attribute bits (no archive bit) was found
                // and listed by the scan: it comes back as a file.
                if (f.Attributes & kAttrFolder) {
                    ctx_.Totals->FoundFolders += 1;
                } else {
                    ctx_.Totals->FoundFiles += 1;
                    ctx_.Totals->FoundBytes += f.Size;
                }
                store_->AddFoundItem(f, f.Name, readerCode, f.IsRawFile ? 2 : 1);
                // The scan's walk kept each deleted entry's first cluster out
                // of the runs it gave other deleted files; so does the resume.
                if (readerCode == kReaderFat && f.IsDeleted && !f.IsRawFile) fat_->MarkClusterFound(f.Start);
            }
            if (++sinceProgress == kFsProgressEvery) {
                sinceProgress = 0;
                emit ResumeProgress(progressIndex, RawFileSys::TotalSummaryText(*ctx_.Totals));
            }
        } else {
            ctx_.Totals->FoundBytes += f.Size;
            if (f.IsFolder()) {
                // The scan file keeps each folder's id: the root, the three
                // category folders and the type folders under them are told
                // by it, not by their names (a user format may be labelled
                // "Audio" and filed under Video).
                const char category = f.Id == PhotosFolderId  ? kGroupPhoto
                                      : f.Id == AudioFolderId ? kGroupAudio
                                      : f.Id == VideoFolderId ? kGroupVideo
                                                              : 0;
                if (f.Id == kCarvingRootId) {
                    store_->SetDirTreeItem();
                    ctx_.Totals->FoundFolders += 1;
                } else if (category) {
                    store_->SetDirTreeItem(category, uint32_t(f.Id));
                } else {
                    const char group = f.ParentId == AudioFolderId   ? kGroupAudio
                                       : f.ParentId == VideoFolderId ? kGroupVideo
                                                                     : kGroupPhoto;
                    store_->GetDirRawRecovery(f, f.Name, group);
                    ctx_.Totals->FoundFolders += 1;
                }
            } else {
                ctx_.Totals->FoundFiles += 1;
                store_->AddCarvedFile(f, f.Name, true);
            }
            if (sinceProgress == 0 || sinceProgress == kRawProgressEvery) {
                sinceProgress = 0;
                emit ResumeProgress(progressIndex, RawFileSys::TotalSummaryText(*ctx_.Totals));
            }
            ++sinceProgress;
        }
    }
    readToEnd_ = lastError_.isEmpty() && faults_.isEmpty() && !stop_.Requested();
    store_->SetCheckEmbeddedImages(true);
    store_->FlushNotifications();
}
