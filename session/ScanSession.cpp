#include "session/ScanSession.h"

#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "store/FoundItemStore.h"

#include <QSettings>
#include <QThread>
#include <algorithm>

ScanSettings ScanSettings::FromInfoStore(const QSettings& info)
{
    ScanSettings s;
    s.ShowPreviewDuringScanning = info.value(QStringLiteral("ShowPreviewDuringScanning"), false).toBool();
    return s;
}

ScanSession::ScanSession()
    : store_(std::make_unique<FoundItemStore>()), fat_(std::make_unique<CDosPartition>()),
      exFat_(std::make_unique<CexFAT>()),
      ntfs_(std::make_unique<NTFileSys>()), readers_{fat_.get(), exFat_.get(), ntfs_.get()}
{
    // The readers stop by the session's one token and count into its totals.
    for (FsReader* r : std::initializer_list<FsReader*>{fat_.get(), exFat_.get(), ntfs_.get()})
        r->UseContext(Context(nullptr));
    fat_->Store = store_.get();
    exFat_->Store = store_.get();
    ntfs_->SetStore(store_.get());
}

ScanSession::~ScanSession() = default;

void ScanSession::SetSource(const DriveRecord& drive)
{
    drive_ = drive;
    // The copy belongs to no list.
    drive_.Next = nullptr;
    // A record made by hand or read back from a scan file may come without
    // its handle: it is opened here once, in the record's unit, so previews,
    // pictures and saving never look the source up by its path.
    if (!drive_.Handle && !drive_.GetDevicePath().isEmpty())
        drive_.Handle = WithUnit(OpenSourceHandle(drive_.GetDevicePath().toStdString()), drive_.SectorSize);
    hasSource_ = true;
    store_->SetSource(drive_);
    if (drive_.SectorSize) store_->SetSectorSize(drive_.SectorSize);
}

void ScanSession::ClearSource()
{
    drive_ = DriveRecord{};
    hasSource_ = false;
    store_->ClearSource();
}

void ScanSession::SetRange(uint64_t first, uint64_t end)
{
    rangeFirst_ = first;
    rangeEnd_ = end;
}

void ScanSession::SetSettings(const ScanSettings& settings)
{
    settings_ = settings;
    store_->SetShowPreviewDuringScanning(settings.ShowPreviewDuringScanning);
}

void ScanSession::AddThread(QThread* thread)
{
    if (thread && std::find(threads_.begin(), threads_.end(), thread) == threads_.end()) threads_.push_back(thread);
}

void ScanSession::StopAndWait()
{
    // Every thread sees the request before the first wait begins.
    stop_.Request();
    for (auto it = threads_.rbegin(); it != threads_.rend(); ++it) (*it)->wait();
}

ScanContext ScanSession::Context(HeaderRecord* headers)
{
    ScanContext c;
    c.Stop = &stop_;
    c.Src = drive_.Handle.get();
    c.SectorSize = SectorSize();
    c.Headers = headers;
    c.Store = store_.get();
    c.Totals = &totals_;
    return c;
}

void ScanSession::ResetForNewScan()
{
    totals_.Reset();
    totals_.ItemsSinceRefresh = 0;
    totals_.LostEntrySearch = false;
    stop_.Reset();
    store_->ResetForNewScan();
    store_->SetShowPreviewDuringScanning(settings_.ShowPreviewDuringScanning);
}
