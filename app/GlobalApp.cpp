#include "app/GlobalApp.h"

#include "devices/DriveLoading.h"
#include "devices/SizeText.h"

#include <utility>

GlobalApp g_globalApp;

GlobalApp::GlobalApp() : QObject(nullptr) { g_driveNoticesHeld = &GlobalApp::DriveNoticesHeld; }

bool GlobalApp::DriveNoticesHeld() { return ResultsWindowActive || ImagingRunning; }

GlobalApp::~GlobalApp()
{
    ReleaseLongLived();
}

void GlobalApp::ReleaseLongLived()
{
    // Each hook is taken before it runs, so a second call (or a hook that
    // ends up here again) finds nothing left to free.
    if (auto deleteStore = std::exchange(DeleteStore, nullptr)) deleteStore();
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
