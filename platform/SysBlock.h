#pragma once
// Block devices as sysfs (and, where a udev database exists, libudev) shows
// them: the whole disks worth listing, the partitions of a disk with their
// starts, device numbers and opened LUKS mappings. Paths are taken under
// SystemRoot, so tests can hand in a fake /sys.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BlockDisk {
    std::string Name;         // sda, nvme0n1, mmcblk0, loop3
    std::string DevicePath;   // /dev/NAME
    std::string Model;        // vendor and model, trimmed; may be empty
    std::string Serial;       // may be empty
    std::string BackingFile;  // loop devices only
    uint64_t SizeBytes = 0;
    uint32_t SectorSize = 512;
    bool SizeKnown = false;  // false when neither the device nor sysfs told the size
    bool Removable = false;
    bool Optical = false;     // sr*
    bool OpticalDvd = false;  // udev reports DVD media in the drive
    unsigned Major = 0;
    unsigned Minor = 0;
};

struct BlockPartition {
    std::string Name;       // sda1, nvme0n1p2, loop0p1
    uint64_t Start512 = 0;  // sysfs start, always in 512-byte units
    uint64_t Size512 = 0;
    unsigned Major = 0;
    unsigned Minor = 0;
};

class SysBlock {
public:
    // Whole disks that are listed as drives: sd*, nvme*n*, mmcblk*, vd*, sr*
    // and loop*; ram, zram, dm and md devices and partitions are not.
    static bool IsListedDiskName(std::string_view name);
    // The name a disk is shown by: sysfs vendor and model, else udev's
    // ID_VENDOR and ID_MODEL, else its driver's name; a vendor that is only
    // a number (virtio's "0x1af4") only when nothing else is known.
    static std::string DisplayModel(const std::string& vendor, const std::string& model, const std::string& udevVendor,
                                    const std::string& udevModel, const std::string& driver);

    // The listed whole disks in name order; loop devices without a backing
    // file (unbound) are left out.
    std::vector<BlockDisk> Disks() const;
    // The partitions sysfs shows under /sys/block/DISK, in name order.
    std::vector<BlockPartition> Partitions(const std::string& disk) const;
    // The partition of disk that starts at the given byte; empty when none.
    std::string PartitionAt(const std::string& disk, uint64_t startBytes) const;
    // Device numbers of a disk or partition; false when sysfs does not know it.
    bool DevNumbers(const std::string& name, unsigned& major, unsigned& minor) const;
    // Bytes of a block device as sysfs gives them (512-byte units); 0 when unknown.
    uint64_t SizeBytesOf(const std::string& name) const;
    // The opened dm-crypt LUKS mapping (dm-N) whose slaves hold the named
    // device; empty when there is none.
    std::string OpenedLuksHolder(const std::string& name) const;
};

// Reads a small sysfs or procfs text file whole, white space trimmed at both
// ends; empty when it cannot be read. At most maxBytes are read.
std::string ReadSysText(const std::string& path, size_t maxBytes = 65536);
