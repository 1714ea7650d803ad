#include "app/shared/GlobalApp.h"

#include "devices/DriveLoading.h"
#include "devices/SizeText.h"

#include <QTimer>
#include <utility>

GlobalApp g_globalApp;

GlobalApp::GlobalApp() : QObject(nullptr) { g_driveNoticesHeld = &GlobalApp::DriveNoticesHeld; }

bool GlobalApp::DriveNoticesHeld()
{
    const bool held = ResultsWindowActive || ImagingRunning;
    // Remembered, so the drive list catches up once the hold is over.
    if (held) DriveNoticeMissed = true;
    return held;
}

void GlobalApp::CatchUpDriveNotices()
{
    if (ResultsWindowActive || ImagingRunning || !DriveNoticeMissed.exchange(false)) return;
    // After the caller has shown its page, which the reload then refreshes.
    QTimer::singleShot(0, [] { OnDiskArbitrationChange(&g_driveInsertEjectInfo, QString()); });
}

GlobalApp::~GlobalApp()
{
    ReleaseLongLived();
}

void GlobalApp::ReleaseLongLived()
{
    // The hook is taken before it runs, so a second call (or a hook that
    // ends up here again) finds nothing left to free.
    Store = nullptr;
    if (auto deleteReaders = std::exchange(DeleteReaders, nullptr)) deleteReaders();
    FatReader = nullptr;
    ExFatReader = nullptr;
    NtfsReader = nullptr;
}

QString GlobalApp::FormatSize(int64_t bytes)
{
    return SizeText(static_cast<double>(bytes));
}
