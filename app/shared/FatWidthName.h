#pragma once
// The name of a FAT volume's width where the record's tag says only "FAT":
// the width its boot sector gave when the volume was listed, else the
// partition type byte (the boot-sector reader sets 1 for FAT12, 4 for FAT16
// and 0x0B for FAT32, and a partition map's own FAT types give the same
// widths). Every other tag is kept as it is.

#include "devices/DriveRecord.h"

#include <QString>

inline QString FatWidthName(const DriveRecord& r)
{
    const QString tag = r.GetFsTag();
    if (tag != QLatin1String("FAT")) return tag;
    if (r.FatWidth != 0) return r.FileSystemText();
    switch (r.PartitionType) {
    case 0x01: return QStringLiteral("FAT12");
    case 0x04:
    case 0x06:
    case 0x0E: return QStringLiteral("FAT16");
    case 0x0B:
    case 0x0C: return QStringLiteral("FAT32");
    default: return tag;
    }
}
