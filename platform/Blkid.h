#pragma once
// File-system names, labels and identifiers, and the partition entries of a
// disk, as libblkid tells them. Every probe opens the path read-only and
// works on devices and image files alike, at any byte range.

#include <cstdint>
#include <string>
#include <vector>

struct BlkidInfo {
    bool Found = false;  // a file system or other known signature was found
    std::string Type;    // TYPE: vfat, exfat, ntfs, hfsplus, crypto_LUKS ...
    std::string Label;   // LABEL, UTF-8
    std::string Uuid;    // UUID
};

struct BlkidPartition {
    uint64_t Start512 = 0;  // start in 512-byte units, as libblkid counts
    uint64_t Size512 = 0;
    int Number = 0;
    std::string TypeText;   // GPT type GUID (lower case) or the Apple map type text
    unsigned TypeCode = 0;  // MBR type byte
    std::string Uuid;       // GPT partition GUID
    std::string Name;       // GPT or Apple map partition name
};

struct BlkidTable {
    bool Found = false;
    std::string Kind;  // "dos", "gpt", "mac" ...
    std::vector<BlkidPartition> Partitions;
};

// Probes the file system found in [offset, offset + size) of path; size 0
// means to the end. A path that cannot be opened or read gives Found false.
BlkidInfo ProbeFileSystem(const std::string& path, uint64_t offset = 0, uint64_t size = 0);

// Reads the partition table of a whole disk or image with the given logical
// sector size. Found false when there is none or it cannot be read.
BlkidTable ProbePartitionTable(const std::string& path, uint32_t sectorSize);
