/*
 * Turns a drive record's tag, name and byte count into the text a drive row shows. Names for
 * volumes without a label are built from the same width-aware tag that the file-system text uses,
 * so both columns agree about FAT32.
 */
#include "ui/imaging/DriveListTexts.h"

#include "app/shared/FatWidthName.h"
#include "devices/DriveRecord.h"

#include <QCoreApplication>

namespace DriveListTexts {

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("DriveListTexts", text); }

bool IsFat32(const DriveRecord& r) { return FatWidthName(r) == QLatin1String("FAT32"); }

}  // namespace

QString FileSystemTagName(const QString& tag)
{
    if (tag == QLatin1String("HFS+")) return Tr("HFS+ (Mac OS Extended)");
    if (tag == QLatin1String("HFSX")) return Tr("HFSX (Mac OS Extended, Case-sensitive)");
    if (tag == QLatin1String("FAT32")) return Tr("MS-DOS (FAT32)");
    if (tag == QLatin1String("ExFAT")) return Tr("ExFAT");
    if (tag == QLatin1String("NTFS")) return Tr("Windows NT Filesystem (NTFS)");
    return tag;
}

QString FileSystemName(const DriveRecord& r) { return FileSystemTagName(FatWidthName(r)); }

QString VolumeName(const DriveRecord& r)
{
    // The trimmed copy serves the test alone: a label of nothing but spaces counts as missing,
    // while a real label is returned with its outer spaces.
    const QString name = r.GetName().trimmed();
    // FAT keeps "NO NAME" where mkfs was given no label.
    if (!name.isEmpty() && name != QLatin1String("NO NAME")) return r.GetName();
    if (IsFat32(r)) return QStringLiteral("Untitled-FAT32");
    const QString tag = FatWidthName(r);
    if (tag.startsWith(QLatin1String("FAT"))) return QStringLiteral("Untitled-") + tag;
    if (tag.isEmpty()) return QStringLiteral("Untitled");
    return QStringLiteral("Untitled-") + tag;
}

QString SizeText(uint64_t bytes)
{
    static const char* const kUnits[] = {" KB", " MB", " GB", " TB"};
    int unit = 0;
    uint64_t scale = 1024;
    // The unit goes up at exactly 1024 of the last one: 1048575 bytes stay "1023.99 KB" and
    // 1048576 become "1.00 MB". Below 1024 bytes the unit is still KB, so 512 gives "0.50 KB", and
    // beyond TB the number just grows.
    while (unit < 3 && bytes / 1024 >= scale) {
        scale *= 1024;
        ++unit;
    }
    // In integers, cut as the record's own text is: the remainder is below
    // 2^40, so times 100 it stays inside 64 bits.
    const uint64_t whole = bytes / scale;
    const int part = int((bytes % scale) * 100 / scale);
    return QStringLiteral("%1.%2").arg(whole).arg(part, 2, 10, QLatin1Char('0')) + Tr(kUnits[unit]);
}

}  // namespace DriveListTexts
