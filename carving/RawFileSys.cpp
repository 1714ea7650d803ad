#include "carving/RawFileSys.h"

#include "app/GlobalApp.h"
#include "devices/SectorReader.h"

#include <cstring>

RawFileSys::RawFileSys() : QObject(nullptr)
{
    if (GlobalApp::CdRawMode) {
        SectorSize = 2048;
        RunSectors = 1;
    }
}

RawFileSys::~RawFileSys() = default;

void RawFileSys::SetStepWindow(const QString& path, uint64_t firstSector, const uint8_t* data, size_t bytes)
{
    stepPath_ = path;
    stepFirst_ = firstSector;
    stepData_ = data;
    stepBytes_ = bytes;
}

void RawFileSys::ClearStepWindow()
{
    stepData_ = nullptr;
    stepBytes_ = 0;
}

int RawFileSys::ReadSectors(const QString& path, uint64_t sector, void* buffer, uint32_t size)
{
    if (stepData_ && sector >= stepFirst_ && path == stepPath_) {
        uint64_t off = (sector - stepFirst_) * SectorSize;
        if (off <= stepBytes_ && size <= stepBytes_ - off) {
            std::memcpy(buffer, stepData_ + off, size);
            return static_cast<int>(size);
        }
    }
    return ::ReadSectors(path, sector, buffer, size);
}

uint32_t RawFileSys::ReadU32(const uint8_t* p, int order)
{
    if (!p) return 0;
    if (order == 1) return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

int32_t RawFileSys::ReadI16(const uint8_t* p, int order)
{
    if (!p) return 0;
    uint16_t v = order == 1 ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    return static_cast<int16_t>(v);
}

int RawFileSys::BoundedTextLength(const char* text)
{
    if (!text) return 0;
    for (int i = 0; i < 32; ++i)
        if (text[i] == 0) return i + 1;
    return 32;
}

QString RawFileSys::DurationText(uint32_t seconds)
{
    if (seconds == 0) return {};
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString RawFileSys::TotalSummaryText()
{
    uint64_t bytes = GlobalApp::FoundBytesTotal;
    double value;
    QString unit;
    if (bytes > 0x3FFFFFFF) {
        value = static_cast<double>(bytes) / double(1ULL << 30);
        unit = tr(" GB");
    } else if (bytes > 0xFFFFF) {
        value = static_cast<double>(bytes) / double(1ULL << 20);
        unit = tr(" MB");
    } else {
        value = static_cast<double>(bytes) / 1024.0;
        unit = tr(" KB");
    }
    QString size = QString::number(value, 'g', 4);
    int dot = size.indexOf(QLatin1Char('.'));
    if (dot >= 0) size.truncate(dot + 3);
    return tr("Total ") + size + unit + tr(" in ") + QString::number(GlobalApp::FoundFileCount.load()) + tr(" File(s)") +
           tr(" in ") + QString::number(GlobalApp::FoundFolderCount.load()) + tr(" Folder(s)");
}

void RawFileSys::SetCompactDate(FoundFileInfo& info, const QByteArray& digits)
{
    info.InfoText = digits.left(31);
}
