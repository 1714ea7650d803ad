#include "app/GlobalApp.h"

#include "devices/DriveLoading.h"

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
    double value;
    QString unit;
    if (bytes / (1LL << 30) != 0) {
        value = static_cast<double>(bytes) / static_cast<double>(1LL << 30);
        unit = QObject::tr(" GB");
    } else if (bytes / (1LL << 20) != 0) {
        value = static_cast<double>(bytes) / static_cast<double>(1LL << 20);
        unit = QObject::tr(" MB");
    } else {
        value = static_cast<double>(bytes) / 1024.0;
        unit = QObject::tr(" KB");
    }
    // From 10,000 GB on, four significant digits would switch to exponent
    // form, and cutting "1.024e+04" after the point would read as 1.02 GB.
    if (value >= 10000.0 || value <= -10000.0) return QString::number(value, 'f', 0) + unit;
    QString text = QString::number(value, 'g', 4);
    int dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0) text.truncate(dot + 3);
    return text + unit;
}
