/*
 * Decides whether the source of a saved scan is attached and under which device path it is found
 * now. Image sources are settled by their path alone, while disks and volumes are compared field
 * by field with the records of the current drive list. FindSavedDrive answers yes or no, and
 * RenewDevicePath writes the path found by FindMatchingDevicePath into the record, so for disks
 * and volumes both rest on MatchesByIdentity.
 */
#include "resume/SavedDrive.h"

#include "devices/DriveList.h"
#include "devices/ImageVolumes.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace {

template <size_t N>
bool SameText(const std::array<char, N>& a, const std::array<char, N>& b)
{
    // Compares up to the first NUL, or N characters when there is none, so leftovers behind the
    // end of a text make no difference.
    return std::strncmp(a.data(), b.data(), N) == 0;
}

bool VolumeMatches(const DriveRecord& saved, const DriveRecord& c)
{
    return c.IsLogicalVolume && saved.VolumeSource == 0 && c.VolumeSource == 0 &&
           SameText(saved.ModelSerial, c.ModelSerial) && saved.StartSector == c.StartSector &&
           SameText(saved.SizeText, c.SizeText);
}

bool DiskMatches(const DriveRecord& saved, const DriveRecord& c)
{
    return !c.IsLogicalVolume && c.Kind == kKindDrive && SameText(saved.MediaName, c.MediaName) &&
           SameText(saved.SizeText, c.SizeText) && SameText(saved.ModelSerial, c.ModelSerial);
}

bool MatchesByIdentity(const DriveRecord& saved, const DriveRecord& c)
{
    if (saved.IsLogicalVolume) return VolumeMatches(saved, c);
    if (saved.Kind == kKindDrive) return DiskMatches(saved, c);
    return false;
}

}  // namespace

QString SavedDevicePath(const DriveRecord& r)
{
    // DevicePathLength counts bytes of UTF-16, so 40 means 20 units; a length beyond the array is
    // cut to it.
    const uint32_t units = std::min<uint32_t>(r.DevicePathLength / 2, uint32_t(r.DevicePath.size()));
    QString s = QString::fromUtf16(r.DevicePath.data(), qsizetype(units));
    const qsizetype nul = s.indexOf(QChar(0));
    return nul >= 0 ? s.left(nul) : s;
}

bool FindSavedDrive(const DriveRecord& saved)
{
    const QString path = SavedDevicePath(saved);
    if (!path.isEmpty()) OpenDiskImageAsDrive(path);
    if (saved.Kind == kKindImageFixed || saved.Kind == kKindImageVolume || saved.Kind == kKindImageRemovable ||
        saved.VolumeSource == 2)
        return !path.isEmpty() && QFileInfo::exists(path);
    const std::shared_ptr<DriveList> drives = CurrentDrives();
    for (const DriveRecord* c : *drives) {
        if (saved.IsLogicalVolume || saved.Kind == kKindDrive) {
            if (MatchesByIdentity(saved, *c)) return true;
        } else if (saved.Kind == kKindCd) {
            if (!c->IsLogicalVolume && c->Kind == kKindCd && c->GetDevicePath() == path &&
                SameText(saved.SizeText, c->SizeText))
                return true;
        } else {
            // A kind that none of the branches knows can match no entry, so the first one ends the
            // search.
            return false;
        }
    }
    return false;
}

QString FindMatchingDevicePath(const DriveRecord& saved)
{
    // Two cards of one model and size in two readers that give no serial
    // look alike; the one still at the saved path is the one scanned.
    const QString savedPath = SavedDevicePath(saved);
    QString first;
    const std::shared_ptr<DriveList> drives = CurrentDrives();
    for (const DriveRecord* c : *drives) {
        if (!MatchesByIdentity(saved, *c)) continue;
        const QString path = c->GetDevicePath();
        if (path == savedPath) return path;
        if (first.isEmpty()) first = path;
    }
    return first;
}

void RenewDevicePath(DriveRecord& r)
{
    if (!((r.IsLogicalVolume && r.VolumeSource == 0) || (!r.IsLogicalVolume && r.Kind == kKindDrive))) return;
    const QString now = FindMatchingDevicePath(r);
    // With no match the saved path stays; clearing it before this test would leave the record
    // without one.
    if (now.isEmpty()) return;
    r.DevicePath.fill(0);
    r.SetDevicePath(now);
}
