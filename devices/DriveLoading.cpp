#include "devices/DriveLoading.h"

#include "devices/GetVolume.h"
#include "devices/MediaEnumeration.h"
#include "platform/SysBlock.h"
#include "platform/UeventWatcher.h"

DriveInsertEjectInfo g_driveInsertEjectInfo;
std::atomic<int> g_driveLoadDelayMs{2000};
std::atomic<bool (*)()> g_driveNoticesHeld{nullptr};

namespace {

void SleepBeforeLoad()
{
    int ms = g_driveLoadDelayMs.load();
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

} // namespace

QMutex& DriveLoadMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList LoadDriveList()
{
    QMutexLocker lock(&DriveLoadMutex());
    QStringList missing = EnumeratePhysicalMedia();
    GetVol vol;
    vol.GetVolumes();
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
{
}

QAutoRefreshDriveThread::~QAutoRefreshDriveThread()
{
    Stop();
    wait_.wakeAll();
    wait();
}

void QAutoRefreshDriveThread::Stop() { watcher_->Stop(); }

void QAutoRefreshDriveThread::run()
{
    QMutexLocker lock(&mutex_);
    WatchDiskArbitration(*watcher_);
}

QThreadLoad::QThreadLoad(QObject* parent) : QThread(parent) {}
QThreadReLoad::QThreadReLoad(QObject* parent) : QThread(parent) {}
QThreadDevicesLoad::QThreadDevicesLoad(QObject* parent) : QThread(parent) {}

// A destructor wakes the thread's wait condition once and waits for the load.
QThreadLoad::~QThreadLoad()
{
    wait_.wakeAll();
    wait();
}
QThreadReLoad::~QThreadReLoad()
{
    wait_.wakeAll();
    wait();
}
QThreadDevicesLoad::~QThreadDevicesLoad()
{
    wait_.wakeAll();
    wait();
}

void QThreadLoad::run()
{
    QMutexLocker lock(&mutex_);
    emit OnRefreshing();
    SleepBeforeLoad();
    for (const QString& name : LoadDriveList()) emit SizeMissing(name);
    emit OnLoading();
}

void QThreadReLoad::run()
{
    QMutexLocker lock(&mutex_);
    emit OnRefreshingList();
    SleepBeforeLoad();
    for (const QString& name : LoadDriveList()) emit SizeMissing(name);
    emit OnReLoading();
}

void QThreadDevicesLoad::run()
{
    QMutexLocker lock(&mutex_);
    SleepBeforeLoad();
    for (const QString& name : LoadDriveList()) emit SizeMissing(name);
    emit OnLoadingDevices();
}
