#include "devices/MediaEnumeration.h"

#include "devices/DriveRecord.h"
#include "platform/Source.h"
#include "platform/SysBlock.h"
#include "platform/SystemRoot.h"

#include <cstring>

QString FormatDriveSizeText(uint64_t sectorCount, uint32_t sectorSize)
{
    // In floating point, so that a product past 2^64 still gives a size.
    double bytes = static_cast<double>(sectorCount) * static_cast<double>(sectorSize);
    const double kb = 1024.0, mb = kb * 1024, gb = mb * 1024, tb = gb * 1024;
    const char* unit;
    double value;
    if (bytes >= tb) { unit = " TB"; value = bytes / tb; }
    else if (bytes >= gb) { unit = " GB"; value = bytes / gb; }
    else if (bytes >= mb) { unit = " MB"; value = bytes / mb; }
    else { unit = " KB"; value = bytes / kb; }
    QString text = QStringLiteral("%1 ").arg(value, 0, 'g', 8);
    qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0) text.truncate(dot + 3);
    return text + QLatin1String(unit);
}

void FormatDriveSize(uint64_t sectorCount, char* text, uint32_t sectorSize)
{
    if (!text) return;
    QByteArray t = FormatDriveSizeText(sectorCount, sectorSize).toLatin1();
    std::memset(text, 0, 32);
    std::memcpy(text, t.constData(), std::min<size_t>(static_cast<size_t>(t.size()), 31));
}

QStringList EnumeratePhysicalMedia()
{
    QStringList sizeMissing;
    FreeDriveList();
    SysBlock sys;
    for (const BlockDisk& d : sys.Disks()) {
        if (!d.SizeKnown) {
            sizeMissing << QString::fromStdString(d.Name);
            continue;
        }
        // No medium (an empty card reader or optical drive), or DVD media,
        // which are not listed.
        if (d.SizeBytes == 0 || (d.Optical && d.OpticalDvd)) continue;
        // A descriptor cached from an earlier load may belong to a medium that
        // has since been changed; the next read opens the device afresh.
        if (SystemRoot::IsReal()) SourceCache::Instance().Forget(d.DevicePath);

        DriveRecord* r = new DriveRecord();
        r->Id = g_nextDriveId++;
        r->Kind = d.Optical ? kKindCd : kKindDrive;
        r->SetDevicePath(QString::fromStdString(d.DevicePath));
        r->SetModelSerial(d.Serial.c_str());
        r->SizeBytes = d.SizeBytes;
        r->IsLogicalVolume = 0;
        r->SectorSize = d.Optical ? 2048 : d.SectorSize;
        std::string media = d.Model;
        if (media.empty() && !d.BackingFile.empty()) {
            size_t slash = d.BackingFile.find_last_of('/');
            media = slash == std::string::npos ? d.BackingFile : d.BackingFile.substr(slash + 1);
        }
        if (media.empty()) media = d.Name;
        r->SetMediaName(media.c_str());
        r->SetName(QString::fromUtf8(media.c_str()).left(127));
        r->IsRemovable = d.Removable ? 1 : 0;
        r->IsIpod = d.Removable && media == "Apple iPod Media" ? 1 : 0;
        FormatDriveSize(d.SizeBytes / 512, r->SizeText.data(), 512);
        r->Next = nullptr;
        if (g_driveListTail) g_driveListTail->Next = r;
        else g_driveListHead = r;
        g_driveListTail = r;
    }
    return sizeMissing;
}
