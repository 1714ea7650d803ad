#pragma once
// Disk notices and the drive-loading threads. The watcher turns kernel
// uevents of whole disks into OnDriveRefresh() of the one notifier; each
// loading thread rebuilds the drive list (media enumeration, then the
// volume pipeline) and announces the start and end of the load. Loads of
// all threads are serialised by one mutex. QtCore only.

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <memory>

class UeventWatcher;

// Title and text of the notice for a disk whose size cannot be told; the
// GUI shows it when a loading thread emits SizeMissing.
inline constexpr const char* kSizeMissingTitle = "Size Missing";
inline constexpr const char* kSizeMissingText = "kIOMediaSizeKey property missing";

class DriveInsertEjectInfo : public QObject {
    Q_OBJECT
public:
    DriveInsertEjectInfo() = default;
signals:
    void OnDriveRefresh();
};

extern DriveInsertEjectInfo g_driveInsertEjectInfo;

// Every load of the drive list holds this mutex, so two loads (or a load and
// an image opener that appends to the list) never overlap.
QMutex& DriveLoadMutex();

// Milliseconds a load waits before it starts, so a newly attached disk can
// settle (2,000; tests shorten it).
extern std::atomic<int> g_driveLoadDelayMs;

// One full load under DriveLoadMutex: EnumeratePhysicalMedia, then
// GetVol::GetVolumes. Returns the disks whose size was missing.
QStringList LoadDriveList();

// Set by the program to say when disk notices are to be dropped (while a
// results window is active or an image is being made); null keeps them all.
extern std::atomic<bool (*)()> g_driveNoticesHeld;

// The notice step for one disk: dropped while g_driveNoticesHeld says so,
// else OnDriveRefresh() of the notifier.
void OnDiskArbitrationChange(DriveInsertEjectInfo* notifier, const QString& diskName);

class QAutoRefreshDriveThread : public QThread {
    Q_OBJECT
public:
    explicit QAutoRefreshDriveThread(QObject* parent = nullptr);
    // Stops the watch and waits for the thread.
    ~QAutoRefreshDriveThread() override;
    // Ends the watch at once; safe from any thread.
    void Stop();

protected:
    void run() override;

private:
    QMutex mutex_;
    QWaitCondition wait_;
    std::unique_ptr<UeventWatcher> watcher_;
};

// The body of the watcher: one notice for the disks already attached, then
// one per whole disk that appears, disappears or changes its medium.
void WatchDiskArbitration(UeventWatcher& watcher);

class QThreadLoad : public QThread {
    Q_OBJECT
public:
    explicit QThreadLoad(QObject* parent = nullptr);
    ~QThreadLoad() override;
signals:
    void OnLoading();      // load finished
    void OnRefreshing();   // load starting
    void SizeMissing(const QString& diskName);

protected:
    void run() override;

private:
    QMutex mutex_;
    QWaitCondition wait_;
};

class QThreadReLoad : public QThread {
    Q_OBJECT
public:
    explicit QThreadReLoad(QObject* parent = nullptr);
    ~QThreadReLoad() override;
signals:
    void OnReLoading();       // load finished
    void OnRefreshingList();  // load starting
    void SizeMissing(const QString& diskName);

protected:
    void run() override;

private:
    QMutex mutex_;
    QWaitCondition wait_;
};

// The start-up dialog's loading thread.
class QThreadDevicesLoad : public QThread {
    Q_OBJECT
public:
    explicit QThreadDevicesLoad(QObject* parent = nullptr);
    ~QThreadDevicesLoad() override;
signals:
    void OnLoadingDevices();
    void SizeMissing(const QString& diskName);

protected:
    void run() override;

private:
    QMutex mutex_;
    QWaitCondition wait_;
};
