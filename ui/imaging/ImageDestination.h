#pragma once
// Whether an image may be written at a path: not onto the source volume,
// not onto the start-up volume when that is the source, another volume of
// the source's disk only after the user agrees, and only where the image
// fits. Places are told by block devices (the device holding the
// destination's file system against the source's device and disk), never
// by names.

#include "devices/DriveRecord.h"
#include "platform/DestinationDevice.h"

#include <QString>
#include <cstdint>
#include <functional>

// Where a folder lies, as the block devices see it.
struct DestinationPlace {
    QString MountPoint;  // the mount holding the folder; empty when none was found
    QString DeviceName;  // the block device mounted there (sdb1, dm-0); empty when it is none
    QString DiskName;    // the whole disk of DeviceName (sdb); DeviceName itself for a whole disk
};

// The place of an existing folder (links resolved), from the mount table and sysfs; a folder that no
// listed mount holds (a chroot whose / is not a mount point) by its own device.
DestinationPlace FindDestinationPlace(const QString& folder);
// Free bytes of the file system holding folder for this user (f_bavail x f_frsize); 0 when unknown.
uint64_t GetFreeSpace(const QString& folder);
// The source device of the mount holding mountPath ("/dev/sdb1"); empty when none.
QString GetDeviceNode(const QString& mountPath);

// The source's own device (for a volume) and disk.
struct SourcePlace {
    QString DeviceName;  // empty for a whole disk
    QString DiskName;
};
SourcePlace SourcePlaceOf(const DriveRecord& source);

// Bytes the image of [first, end) needs: (end - first) x sector size + 1,024.
uint64_t RequiredImageBytes(const DriveRecord& source, uint64_t first, uint64_t end);

// How the image path lies to the source's stores, from the system.
DestinationVerdict ImageDestinationVerdict(const QString& path, const DriveRecord& source);

// What the check asks of the system and of the user; tests replace them.
struct DestinationCheckHooks {
    std::function<DestinationPlace(const QString& folder)> Place = FindDestinationPlace;
    std::function<uint64_t(const QString& folder)> FreeSpace = GetFreeSpace;
    // Where a write at path lands against what the source reads (loop
    // devices, their files, FUSE servers resolved); null skips it.
    std::function<DestinationVerdict(const QString& path, const DriveRecord& source)> Verdict = ImageDestinationVerdict;
    // Shows a warning box with the text and informative text and an OK button.
    std::function<void(const QString& text, const QString& info)> Warn;
    // Asks Proceed Anyway / Cancel (the default); true for Proceed Anyway.
    std::function<bool(const QString& text, const QString& info)> AskProceed;
};
DestinationCheckHooks DefaultDestinationCheckHooks();

// True when the image may be written at path; false after a message (or
// after the user chose Cancel).
bool CheckImageDestination(const QString& path, const DriveRecord& source, uint64_t first, uint64_t end,
                           const DestinationCheckHooks& hooks);
