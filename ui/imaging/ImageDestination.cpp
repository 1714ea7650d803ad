/*
 * Decides whether an image may be written at a path and tells the user why not.
 * CheckImageDestination finds the nearest existing folder, resolves it to a mount, device and
 * disk, and compares these with the source's device and disk and with the verdict on the path.
 * Refusals come first, then the question about a shared disk, and the free space last. System
 * queries and message boxes go through the hooks, so the order of the decisions stands apart from
 * both.
 */
#include "ui/imaging/ImageDestination.h"

#include "devices/DriveStores.h"
#include "platform/MountTable.h"
#include "platform/SysBlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace {

// The texts are looked up under the translation context CreateImageWindow; with another context
// name the existing translations would no longer be found.
QString Tr(const char* text) { return QCoreApplication::translate("CreateImageWindow", text); }

// The /dev name of a device path: /dev/sdb gives sdb.
QString DevName(const QString& path)
{
    // Only names directly under /dev count. A path such as /dev/mapper/data, or one outside /dev,
    // gives an empty name, which the callers treat as unknown.
    if (!path.startsWith(QLatin1String("/dev/"))) return {};
    QString n = path.mid(5);
    return n.contains(QLatin1Char('/')) ? QString() : n;
}

// The nearest existing folder at or above path.
QString ExistingFolder(const QString& path)
{
    // The image file and some of its folders may not exist yet. For /mnt/usb/new/a.img without the
    // folder new, the search starts at /mnt/usb/new and stops at /mnt/usb. The loop is bounded,
    // and if no folder is found the canonical path is empty.
    QFileInfo fi(path);
    QString dir = fi.absolutePath();
    for (int i = 0; i < 256 && !QFileInfo(dir).isDir(); ++i) dir = QFileInfo(dir).absolutePath();
    return QFileInfo(dir).canonicalFilePath();
}

// The slash is added before comparing so that /mnt/usb2 does not count as lying under /mnt/usb.
// The root needs its own case, because "/" plus a slash would match no canonical path.
bool Under(const QString& path, const QString& mount)
{
    if (mount == QLatin1String("/")) return true;
    return path == mount || path.startsWith(mount + QLatin1Char('/'));
}

// The highest folder at or above canon on the file system of dev: its
// mount point, found without the mount table.
QString TopOfFileSystem(const QString& canon, dev_t dev)
{
    // Climbs while the parent has the same device number. If /data is a file system of its own,
    // /data/a/b climbs to /data and stops there, because / reports another device. A parent that
    // cannot be read also ends the climb.
    QString top = canon;
    for (int i = 0; i < 4096 && top != QLatin1String("/"); ++i) {
        const QString up = QFileInfo(top).absolutePath();
        struct stat above {};
        if (::stat(QFile::encodeName(up).constData(), &above) != 0 || above.st_dev != dev) break;
        top = up;
    }
    return top;
}

}  // namespace

DestinationPlace FindDestinationPlace(const QString& folder)
{
    DestinationPlace place;
    const QString canon = QFileInfo(folder).canonicalFilePath();
    // A folder that does not exist gives a place with all fields empty, and CheckImageDestination
    // never takes an empty name for a match.
    if (canon.isEmpty()) return place;
    const MountTable mounts = MountTable::Load();
    const MountEntry* best = nullptr;
    for (const MountEntry& e : mounts.Entries()) {
        const QString mp = QString::fromStdString(e.MountPoint);
        // The last mount of the longest covering point is the one in effect.
        if (Under(canon, mp) && (!best || mp.size() >= qsizetype(best->MountPoint.size()))) best = &e;
    }
    unsigned major = 0, minor = 0;
    if (best) {
        place.MountPoint = QString::fromStdString(best->MountPoint);
        major = best->Major;
        minor = best->Minor;
    } else {
        // A chroot or container whose / is not a mount point lists no mount
        // that holds the folder: its own device tells.
        struct stat st {};
        if (::stat(QFile::encodeName(canon).constData(), &st) != 0) return place;
        place.MountPoint = TopOfFileSystem(canon, st.st_dev);
        major = ::major(st.st_dev);
        minor = ::minor(st.st_dev);
    }
    // Device numbers are matched instead of names, since the mount table may name a device by
    // another path. For 8:17 this finds partition sdb1 and gives sdb1 as device and sdb as disk; a
    // file system directly on a whole disk gives the same name for both.
    SysBlock sys;
    for (const BlockDisk& d : sys.Disks()) {
        if (d.Major == major && d.Minor == minor) {
            place.DeviceName = place.DiskName = QString::fromStdString(d.Name);
            return place;
        }
        for (const BlockPartition& p : sys.Partitions(d.Name))
            if (p.Major == major && p.Minor == minor) {
                place.DeviceName = QString::fromStdString(p.Name);
                place.DiskName = QString::fromStdString(d.Name);
                return place;
            }
    }
    // Without a mount entry there is no source text to fall back on, so only MountPoint is filled.
    if (!best) return place;
    // A mapping or another device the disk list does not hold: known by its name alone.
    place.DeviceName = place.DiskName = DevName(QString::fromStdString(best->Source));
    return place;
}

uint64_t GetFreeSpace(const QString& folder)
{
    struct statvfs s {};
    // A failed query counts as no space. The check then refuses, because an image needs at least
    // 1,024 bytes.
    if (::statvfs(QFile::encodeName(folder).constData(), &s) != 0) return 0;
    return uint64_t(s.f_bavail) * uint64_t(s.f_frsize);
}

// Searches the mounts as FindDestinationPlace does but returns the source text of the mount,
// without asking sysfs. Mounts whose source is not under /dev, such as tmpfs or a network share,
// give an empty text.
QString GetDeviceNode(const QString& mountPath)
{
    const QString canon = QFileInfo(mountPath).canonicalFilePath();
    if (canon.isEmpty()) return {};
    const MountEntry* best = nullptr;
    const MountTable mounts = MountTable::Load();
    for (const MountEntry& e : mounts.Entries()) {
        const QString mp = QString::fromStdString(e.MountPoint);
        if (Under(canon, mp) && (!best || mp.size() >= qsizetype(best->MountPoint.size()))) best = &e;
    }
    if (!best || !QString::fromStdString(best->Source).startsWith(QLatin1String("/dev/"))) return {};
    return QString::fromStdString(best->Source);
}

SourcePlace SourcePlaceOf(const DriveRecord& r)
{
    SourcePlace s;
    // A whole disk leaves DeviceName empty; CheckImageDestination then compares the destination
    // with DiskName instead.
    if (r.IsLogicalVolume == 0) {
        s.DiskName = DevName(r.GetDevicePath());
        return s;
    }
    s.DeviceName = r.GetBsdName();
    // An opened encrypted volume reads through its mapping; its disk is the
    // one that holds the encrypted partition.
    QString disk = DevName(r.GetDevicePath());
    if (r.IsEncrypted && r.IsUnlocked) {
        // The path is a UTF-16 array that may be filled to its last element, so the length is
        // counted up to the first zero but never past the array.
        size_t n = 0;
        while (n < r.PhysicalDevicePath.size() && r.PhysicalDevicePath[n]) ++n;
        disk = DevName(QString::fromUtf16(r.PhysicalDevicePath.data(), qsizetype(n)));
    }
    s.DiskName = disk;
    if (s.DeviceName.isEmpty()) s.DeviceName = disk;  // a volume at sector 0 of a disk without map
    return s;
}

DestinationVerdict ImageDestinationVerdict(const QString& path, const DriveRecord& source)
{
    return CheckDestination(StoresOfDrive(source), QFile::encodeName(path).toStdString(), MountTable::Load());
}

// For sectors [0, 2048) of 512 bytes this gives 2048 x 512 + 1,024 = 1,049,600. A record without a
// sector size counts as 512, and an empty or reversed range needs just the 1,024 bytes.
uint64_t RequiredImageBytes(const DriveRecord& r, uint64_t first, uint64_t end)
{
    const uint64_t ss = r.SectorSize ? r.SectorSize : 512;
    const uint64_t sectors = end > first ? end - first : 0;
    // The limit leaves room for the product and the added 1,024. A larger range returns the
    // highest value instead of wrapping round to a small one that would seem to fit.
    if (sectors > (UINT64_MAX - 1024) / ss) return UINT64_MAX;
    return sectors * ss + 1024;
}

// Only the two user hooks are filled here; the three system hooks keep the defaults of the struct.
DestinationCheckHooks DefaultDestinationCheckHooks()
{
    DestinationCheckHooks h;
    h.Warn = [](const QString& text, const QString& info) {
        QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok);
        box.setInformativeText(info);
        box.exec();
    };
    h.AskProceed = [](const QString& text, const QString& info) {
        QMessageBox box(QMessageBox::Warning, QString(), text);
        box.setInformativeText(info);
        QPushButton* proceed = box.addButton(Tr("Proceed Anyway"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(cancel);
        // Escape or closing the box counts as Cancel, so going on takes a click on Proceed Anyway
        // or its deliberate choice by keyboard.
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == proceed;
    };
    return h;
}

bool CheckImageDestination(const QString& path, const DriveRecord& source, uint64_t first, uint64_t end,
                           const DestinationCheckHooks& hooks)
{
    if (!path.startsWith(QLatin1Char('/'))) return true;
    const uint64_t required = RequiredImageBytes(source, first, end);
    const QString folder = ExistingFolder(path);
    const DestinationPlace dest = hooks.Place(folder);
    const SourcePlace src = SourcePlaceOf(source);
    const bool startUp = dest.MountPoint == QLatin1String("/");

    // Empty names are ruled out first, since two unknown devices would otherwise compare equal.
    // With the whole disk sdb as source, a destination on sdb itself is the same volume here,
    // while one on sdb1 matches only by disk and leads to the question below.
    const bool sameVolume =
        !dest.DeviceName.isEmpty() &&
        (dest.DeviceName == src.DeviceName || (source.IsLogicalVolume == 0 && dest.DeviceName == src.DiskName));
    const bool sameDisk = !dest.DiskName.isEmpty() && dest.DiskName == src.DiskName;

    const DestinationVerdict verdict = hooks.Verdict ? hooks.Verdict(path, source) : DestinationVerdict{};
    if (verdict.Relation == DestinationRelation::SameVolume) {
        hooks.Warn(Tr("Source and destination volume are same."),
                   Tr("This will lead to data loss. Please select another location as destination."));
        return false;
    }
    // When the relation cannot be told, the answer is a refusal and not a question; the verdict's
    // reason is put into the text.
    if (verdict.Relation == DestinationRelation::Unknown) {
        hooks.Warn(Tr("The destination cannot be checked."),
                   Tr("Whether writing there would overwrite the source cannot be told: %1. Please select another "
                      "location as destination.")
                       .arg(QString::fromStdString(verdict.Why)));
        return false;
    }
    if (startUp && source.IsBootVolume) {
        hooks.Warn(Tr("Please do not choose scanned drive or volume as destination."),
                   Tr("Writing there could lead to data loss."));
        return false;
    }
    if (sameVolume) {
        hooks.Warn(Tr("Source and destination volume are same."),
                   Tr("This will lead to data loss. Please select another location as destination."));
        return false;
    }
    // Either the names or the verdict is enough to ask. Agreeing does not end the check: the free
    // space must still suffice.
    if (sameDisk || verdict.Relation == DestinationRelation::SameDrive) {
        const QString info = startUp
                                 ? Tr("Writing to the same drive is not recommended if the drive or its filesystem is "
                                      "damaged. Doing this could cause data loss.")
                                 : Tr("Writing to a volume in the same drive is not recommended if the drive or its "
                                      "filesystem is damaged. Doing this could cause data loss.");
        if (!hooks.AskProceed(Tr("The destination you have chosen is on the same source drive as source."), info))
            return false;
    }
    // Space that matches the need exactly is enough.
    if (hooks.FreeSpace(folder) >= required) return true;
    if (startUp)
        hooks.Warn(Tr("The destination you have chosen doesn't contain sufficient space."),
                   Tr("There is not much space available at the destination for create Image. Please select other "
                      "destination. "));
    else
        hooks.Warn(Tr("Insufficient space at destination."),
                   Tr("Sufficient space to save created image file is not available at destination. Please select "
                      "another destination. "));
    return false;
}
