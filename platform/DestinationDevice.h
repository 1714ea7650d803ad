#pragma once
// Where a folder chosen to receive recovered files lives: its mount, the
// block device behind that mount and the disk of that device, and its free
// space. Saving onto the scanned source would overwrite the very blocks
// that hold the lost files, so the check compares devices, never path
// prefixes. Paths under /sys and /proc are taken under SystemRoot.

#include "platform/MountTable.h"

#include <cstdint>
#include <string>
#include <vector>

// A block device by its kernel name ("sdb1", "dm-0", "loop3") and the whole
// disk it lies on ("sdb", "loop3").
struct BlockDeviceId {
    bool Known = false;  // the path lies on a block device that sysfs knows
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string Name;
    std::string Disk;
};

// The path with its links resolved where it exists; otherwise made
// absolute and cleaned of "." and "..".
std::string ResolveDestinationPath(const std::string& path);

// The mount that holds a resolved path: the longest mount point that is a
// prefix of it, the last of equals (a later mount hides an earlier one on
// the same point); null when none.
const MountEntry* MountHolding(const MountTable& mounts, const std::string& resolvedPath);

// The kernel name of the block device with these numbers; empty when none.
std::string BlockNameOf(unsigned major, unsigned minor);
// The whole disk of a block device: a partition's parent, a device-mapper
// node's (first) underlying disk, else the device itself.
std::string DiskOfBlock(const std::string& name);

// The block device that holds path. A FUSE mount (ntfs-3g, exfat-fuse)
// names its block device as the mount's source; any other mount is the
// device of its numbers, and a path no listed mount holds (a chroot's /)
// the device that stat gives for it.
BlockDeviceId DeviceHoldingPath(const std::string& path, const MountTable& mounts);

// How a destination lies to the scanned source.
enum class DestinationPlace {
    Elsewhere,   // another disk, a file system on no block device, or an image source
    SameVolume,  // the scanned volume itself, or any volume of a scanned whole disk
    SameDrive,   // another volume of the scanned volume's disk
};

// The scanned source as devices: a volume's own node and its disk; a
// whole disk's node as both. Image files pass every check.
struct SourceDevices {
    bool IsImage = false;
    bool IsVolume = false;
    std::string Name;  // kernel name of the scanned device
    std::string Disk;
};

DestinationPlace PlaceOfDestination(const SourceDevices& source, const std::string& destination,
                                    const MountTable& mounts);

// The devices a source path reads through: a block device as itself; an
// image file as every loop device it backs (a write to a mount of one
// lands in the image); none for an image no loop device holds.
std::vector<SourceDevices> SourceDevicesOfPath(const std::string& path);

// The file systems whose names Windows rules bound: no \ : * ? " < > |,
// no trailing dot or blank.
enum class DestinationFs { Other, Fat, ExFat, Ntfs };
// The file system of the mount holding path: by its type in the mount
// table, and for a FUSE block mount (exfat-fuse, ntfs-3g) by what its
// device holds.
DestinationFs DestinationFsAt(const std::string& path, const MountTable& mounts);
// The same by a file-system type and, for fuseblk, the device's probed type.
DestinationFs DestinationFsOfType(const std::string& fsType, const std::string& probedType);

// Bytes an unprivileged writer may still use at path (statvfs f_bavail x
// f_frsize); 0 when it cannot be read.
uint64_t FreeBytesAt(const std::string& path);
