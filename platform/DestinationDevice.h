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

// What a write may land in, or a scan reads: a stretch of one block device
// (by its numbers) or of one regular file (by its file system and inode).
// Everything is taken down to its base: a partition to its disk, a loop
// device to its backing file (at its offset), a device-mapper or RAID node
// to the devices under it.
struct StoreRange {
    enum class Kind : uint8_t { Block, File };
    Kind Of = Kind::Block;
    uint64_t Device = 0;  // the block device's number, or the file's st_dev
    uint64_t Inode = 0;   // files only
    uint64_t Offset = 0;
    uint64_t Length = UINT64_MAX;  // UINT64_MAX: to the end
    std::string Name;              // the store, for messages ("sdb", "/tmp/disk.img")
    std::string Via;               // what the chain started from ("loop3p1", a mount point)
    std::string Doubt;             // not empty: only perhaps written there, and why that cannot be told
};

// The stretches a scan of path reads: [offset, offset + length) of it and
// the same bytes in every store below it. Empty when path cannot be read.
std::vector<StoreRange> StoresOfSource(const std::string& path, uint64_t offset = 0, uint64_t length = UINT64_MAX);
// The same for a block device by its kernel name ("sdb1", "dm-0").
std::vector<StoreRange> StoresOfBlock(const std::string& name, uint64_t offset = 0, uint64_t length = UINT64_MAX);

// Every store a file written at path may land in: the file system holding
// it (its block device and what lies below; for FUSE the files and devices
// its server holds open for writing), and path itself when it is an
// existing file or device node that the write would replace.
struct WriteStores {
    std::vector<StoreRange> Ranges;
    std::string Unknown;  // not empty: a part could not be told, and why
};
WriteStores StoresWrittenAt(const std::string& path, const MountTable& mounts);

// How a destination lies to the scanned source.
enum class DestinationRelation {
    Elsewhere,   // shares no store with the source
    SameVolume,  // a write there may land in the scanned bytes
    SameDrive,   // on the source's disk or image, outside the scanned bytes
    Unknown,     // where its writes land cannot be told
};

struct DestinationVerdict {
    DestinationRelation Relation = DestinationRelation::Elsewhere;
    std::string Why;  // SameVolume and Unknown: what the destination lies on, or why it cannot be told
};

DestinationVerdict CheckDestination(const std::vector<StoreRange>& source, const std::string& destination,
                                    const MountTable& mounts);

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
