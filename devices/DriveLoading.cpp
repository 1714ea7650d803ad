#include "devices/DriveLoading.h"

#include "core/ThreadEnd.h"
#include "devices/DriveList.h"
#include "devices/GetVolume.h"
#include "devices/MediaEnumeration.h"
#include "platform/SysBlock.h"
#include "platform/UeventWatcher.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <mutex>

DriveInsertEjectInfo g_driveInsertEjectInfo;
std::atomic<int> g_driveLoadDelayMs{2000};
std::atomic<bool (*)()> g_driveNoticesHeld{nullptr};

namespace {

// Serialises loads among themselves; no reader of the list takes it.
QMutex& LoadMutex()
{
    static QMutex mutex;
    return mutex;
}

}  // namespace

QStringList EnumerateDrives(DriveList& list, const StopToken& stop)
{
    QStringList missing = EnumeratePhysicalMedia(list);
    if (stop.Requested()) return missing;
    // The new list is not shared yet; GetVol works on it alone.
    std::shared_ptr<DriveList> own(&list, [](DriveList*) {});
    GetVol vol(own);
    vol.GetVolumes(&stop);
    if (!stop.Requested()) ReleaseSourcesNotListed(list);
    return missing;
}

QStringList LoadDriveList(const StopToken* stop, const DriveEnumerator& enumerate)
{
    static const StopToken never;
    const StopToken& s = stop ? *stop : never;
    // A stopped load must not sit behind another window's load.
    while (!LoadMutex().tryLock(50))
        if (s.Requested()) return {};
    std::unique_lock<QMutex> lock(LoadMutex(), std::adopt_lock);
    auto list = std::make_shared<DriveList>();
    QStringList missing = enumerate(*list, s);
    if (!s.Requested()) PublishDrives(std::move(list));
    return missing;
}

void OnDiskArbitrationChange(DriveInsertEjectInfo* notifier, const QString&)
{
    if (!notifier) return;
    const auto held = g_driveNoticesHeld.load();
    if (held && held()) return;
    emit notifier->OnDriveRefresh();
}

void WatchDiskArbitration(UeventWatcher& watcher)
{
    // The disks already attached count as one notice, so the first load runs
    // even when no uevent ever arrives.
    OnDiskArbitrationChange(&g_driveInsertEjectInfo, QString());
    while (auto notice = watcher.Wait()) {
        if (notice->Name.find("null") != std::string::npos) continue;
        if (!notice->Name.empty() && !SysBlock::IsListedDiskName(notice->Name)) continue;
        OnDiskArbitrationChange(&g_driveInsertEjectInfo, QString::fromStdString(notice->Name));
    }
}

QAutoRefreshDriveThread::QAutoRefreshDriveThread(QObject* parent)
    : QThread(parent), watcher_(std::make_unique<UeventWatcher>())
{}

QAutoRefreshDriveThread::~QAutoRefreshDriveThread()
{
    Stop();
    wait_.wakeAll();
    wait();
    MarkJoined(this);
}

void QAutoRefreshDriveThread::Stop() { watcher_->Stop(); }

void QAutoRefreshDriveThread::run()
{
    const RunEndMark ended(this);
    QMutexLocker lock(&mutex_);
    WatchDiskArbitration(*watcher_);
}

QThreadLoad::QThreadLoad(Mode mode, QObject* parent) : QThread(parent), mode_(mode) {}

QThreadLoad::~QThreadLoad()
{
    Stop();
    wait();
    MarkJoined(this);
}

void QThreadLoad::Stop()
{
    // The flag goes first; the lock only orders it with the delay's wait.
    stop_.Request();
    QMutexLocker lock(&sleepMutex_);
    wake_.wakeAll();
}

void QThreadLoad::SetEnumerator(DriveEnumerator enumerate) { enumerate_ = std::move(enumerate); }

void QThreadLoad::run()
{
    const RunEndMark ended(this);
    if (stop_.Requested()) return;
    if (mode_ != Mode::DevicesLoad) emit OnRefreshing();
    {
        // The settle delay, cut short by Stop().
        QMutexLocker lock(&sleepMutex_);
        const QDeadlineTimer until(std::max(0, g_driveLoadDelayMs.load()));
        while (!stop_.Requested() && !until.hasExpired()) wake_.wait(&sleepMutex_, until);
    }
    if (stop_.Requested()) return;
    const QStringList missing = LoadDriveList(&stop_, enumerate_);
    if (stop_.Requested()) return;
    for (const QString& name : missing) emit SizeMissing(name);
    emit OnLoading();
}
