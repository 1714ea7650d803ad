#pragma once
// Media enumeration: one drive record per whole disk the system shows, and
// the size texts of drives and volumes.

#include <QString>
#include <QStringList>
#include <cstdint>

class DriveList;
struct DriveRecord;

// Writes the size of sectorCount sectors of sectorSize bytes into the
// 32-byte text, with 1,024-based units: " KB", " MB", " GB" or " TB", the
// value with at most two digits after the point (465.75 GB; 1  GB).
void FormatDriveSize(uint64_t sectorCount, char* text, uint32_t sectorSize);
QString FormatDriveSizeText(uint64_t sectorCount, uint32_t sectorSize);

// Lists into list (a new, empty one) every whole disk (Kind 1, or 2 for
// optical media) in name order. Returns the names of disks whose size
// could not be told at all (they are left out); the caller reports them,
// from the GUI thread.
QStringList EnumeratePhysicalMedia(DriveList& list);

// What names a drive, volume or image across reloads of the list, which give
// every record a new id: the disk's serial (a loop device's backing file) or,
// without one, its device path; for a volume also its place and length on
// that disk. Empty for no record.
QString DriveIdentity(const DriveRecord* r);

// After a reload: lets go of every device source that no record of list
// reads, so a drive that left is closed once no scan, preview or save holds it.
void ReleaseSourcesNotListed(const DriveList& list);
