#pragma once
// Disk notices and the drive-loading thread. The watcher turns kernel
// uevents of whole disks into OnDriveRefresh() of the one notifier; a
// loading thread builds a new drive list (media enumeration, then the
// volume pipeline) on its own thread, publishes it whole and announces the
// start and end of the load. Loads are serialised among themselves only;
// no reader of the list ever waits for one. QtCore only.

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>

#include "core/StopToken.h"

class DriveList;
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

// Milliseconds a load waits before it starts, so a newly attached disk can
// settle (2,000; tests shorten it).
extern std::atomic<int> g_driveLoadDelayMs;

// What a load runs to fill its new list: media enumeration and the volume
// pipeline; it returns the disks whose size was missing. Tests hand in
// their own.
using DriveEnumerator = std::function<QStringList(DriveList& list, const StopToken& stop)>;
QStringList EnumerateDrives(DriveList& list, const StopToken& stop);

// One full load into a new list, published unless stop was requested before
// it ended. Returns the disks whose size was missing.
QStringList LoadDriveList(const StopToken* stop = nullptr, const DriveEnumerator& enumerate = EnumerateDrives);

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

// The drive-loading thread of the windows and the start-up dialog. Each
// run waits the settle delay, builds and publishes a new drive list, and
// says so: OnRefreshing() when the load starts (not in DevicesLoad mode,
// whose dialog has no controls to disable) and OnLoading() once the new
// list is published. A stopped load publishes nothing and ends silently.
class QThreadLoad : public QThread {
    Q_OBJECT
public:
    enum class Mode {
        Load,         // a task window's load
        ReLoad,       // the resume window's second loader, for its list of saved scans
        DevicesLoad,  // the start-up dialog's load
    };
    explicit QThreadLoad(QObject* parent = nullptr) : QThreadLoad(Mode::Load, parent) {}
    explicit QThreadLoad(Mode mode, QObject* parent = nullptr);
    // Stops the load and waits for the thread.
    ~QThreadLoad() override;

    // Ends the settle delay and the load at its next check; safe from any thread.
    void Stop();
    // The next runs fill their list with enumerate instead of the system's disks.
    void SetEnumerator(DriveEnumerator enumerate);

signals:
    void OnLoading();     // load finished, the new list published
    void OnRefreshing();  // load starting
    void SizeMissing(const QString& diskName);

protected:
    void run() override;

private:
    const Mode mode_;
    StopToken stop_;
    QMutex sleepMutex_;
    QWaitCondition wake_;
    DriveEnumerator enumerate_ = EnumerateDrives;
};
