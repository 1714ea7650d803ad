#include "devices/MediaEnumeration.h"

#include "devices/DriveList.h"
#include "devices/DriveRecord.h"
#include "devices/SizeText.h"
#include "platform/Source.h"
#include "platform/SysBlock.h"
#include "platform/SystemRoot.h"

#include <cstring>
#include <set>

QString FormatDriveSizeText(uint64_t sectorCount, uint32_t sectorSize)
{
    // In floating point, so that a product past 2^64 still gives a size.
    const double bytes = static_cast<double>(sectorCount) * static_cast<double>(sectorSize);
    SizeTextStyle style;
    style.Digits = 8;
    style.WideDecimals = 2;
    style.Terabytes = true;
    style.DriveBlank = true;
    return SizeText(bytes, style);
}

void FormatDriveSize(uint64_t sectorCount, char* text, uint32_t sectorSize)
{
    if (!text) return;
    QByteArray t = FormatDriveSizeText(sectorCount, sectorSize).toLatin1();
    std::memset(text, 0, 32);
    std::memcpy(text, t.constData(), std::min<size_t>(static_cast<size_t>(t.size()), 31));
}

QStringList EnumeratePhysicalMedia(DriveList& list)
{
    QStringList sizeMissing;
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

        DriveRecord* r = list.NewRecord();
        r->Kind = d.Optical ? kKindCd : kKindDrive;
        r->SetDevicePath(QString::fromStdString(d.DevicePath));
        // A loop device reports no serial: its backing file tells it apart,
        // so an image found again on another loop number matches its saved scan.
        r->SetModelSerial(d.Serial.empty() && !d.BackingFile.empty() ? d.BackingFile.c_str() : d.Serial.c_str());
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
        list.AppendDrive(r);
    }
    return sizeMissing;
}

QString DriveIdentity(const DriveRecord* r)
{
    if (!r) return {};
    const char* serial = r->ModelSerial.data();
    const size_t serialLength = strnlen(serial, r->ModelSerial.size());
    // Images are files: their path names them whatever the loop device.
    const bool image = r->Kind == kKindImageFixed || r->Kind == kKindImageVolume || r->Kind == kKindImageRemovable;
    const QString unit =
        !image && serialLength ? QString::fromUtf8(serial, qsizetype(serialLength)) : r->GetDevicePath();
    QString id = QString::number(r->Kind) + QLatin1Char('|') + unit;
    if (r->IsVolume())
        id += QLatin1Char('|') + QString::number(r->StartSector) + QLatin1Char('|') + QString::number(r->SectorCount);
    else id += QLatin1Char('|') + QString::number(r->SizeBytes);
    return id;
}

void ReleaseSourcesNotListed(const DriveList& list)
{
    std::set<std::string> listed;
    for (const DriveRecord* r = list.Head(); r; r = r->Next) {
        listed.insert(r->GetDevicePath().toStdString());
        // An opened encrypted volume reads its mapping; its partition's disk stays listed too.
        if (r->PhysicalDevicePath[0]) {
            size_t n = 0;
            while (n < r->PhysicalDevicePath.size() && r->PhysicalDevicePath[n]) ++n;
            listed.insert(QString::fromUtf16(r->PhysicalDevicePath.data(), qsizetype(n)).toStdString());
        }
    }
    SourceCache::Instance().ReleaseDevicesExcept(listed);
}
