#pragma once
// The Apple partition map: one volume record per entry of a known type,
// with the file system recognised from the partition's own first sectors.

#include "devices/VolumeChain.h"
#include "platform/ByteView.h"

#include <cstdint>
#include <string>

struct ApmEntry {
    bool Valid = false;      // "PM" signature
    uint32_t MapBlocks = 0;  // entries in the map
    uint32_t StartBlock = 0;
    uint32_t BlockCount = 0;
    std::string Name;  // up to the first zero byte, at most 32 bytes
    std::string Type;
};

enum class ApmType { Other, Hfs, Free, Fat32, Ntfs };

struct ApmLocation {
    uint32_t Step = 1;    // sectors per map block (2 when the map's own entry is in sector 2)
    uint64_t Blocks = 0;  // the walk's last block index (0: no map)
};

ApmEntry ParseApmEntry(ByteView block);
// Prefix tests in the order Apple_HFS (also HFSX), Apple_Free, Apple_HFSX,
// DOS_FAT_32, Windows_NTFS.
ApmType ClassifyApmType(const std::string& type);
// Where the map is, from sectors 1 and 2 of the disk.
ApmLocation FindApplePartitionMap(ByteView sectors1and2, uint32_t sectorSize);

// The most map blocks walked, whatever the map's count says.
constexpr uint64_t kMaxApmBlocks = 65536;

// The Apple map stage: reads the map of disk and appends its volume records
// to chain, read through the disk's handle in its unit. True when at least
// one record was made (never without a handle).
bool ReadApplePartitionMap(const DriveRecord& disk, VolumeChain& chain);
