#include "app/shared/GlobalApp.h"

#include "devices/DriveLoading.h"
#include "devices/SizeText.h"

#include <QTimer>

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

GlobalApp::~GlobalApp() = default;

QString GlobalApp::FormatSize(int64_t bytes) { return SizeText(static_cast<double>(bytes)); }
