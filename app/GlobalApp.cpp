#include "app/GlobalApp.h"

GlobalApp g_globalApp;

GlobalApp::GlobalApp() : QObject(nullptr) {}

GlobalApp::~GlobalApp()
{
    if (DeleteReaders) DeleteReaders();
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
    QString text = QString::number(value, 'g', 4);
    int dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0) text.truncate(dot + 3);
    return text + unit;
}
