#pragma once
// Pure parsers of the exFAT on-disk structures: the boot sector with its
// checksum, and one directory entry set. They read only through ByteView and
// never do I/O, so the tests and the fuzzers call them directly.

#include "platform/ByteView.h"

#include <cstddef>
#include <cstdint>

// Geometry of a volume as its boot sector gives it, after the checks.
struct ExFatBoot {
    uint64_t VolumeLength = 0;       // sectors
    uint32_t FatOffset = 0;          // sectors from the volume start
    uint32_t FatLength = 0;          // sectors
    uint32_t ClusterHeapOffset = 0;  // sectors from the volume start
    uint32_t ClusterCount = 0;
    uint32_t RootCluster = 0;
    uint32_t SectorSize = 0;  // bytes
    uint32_t SectorsPerCluster = 0;
};

// Checks one boot sector (at least 512 bytes): the "EXFAT   " name, the
// 0xAA55 signature, shifts in range, a sector size equal to sectorSize (0:
// any), and the FAT and the cluster heap inside the volume. volumeSectors
// (0: unknown) bounds the volume length against the source.
bool ParseExFatBootSector(ByteView sector, uint32_t sectorSize, uint64_t volumeSectors, ExFatBoot& out);

// Checksum of the first 11 sectors of a boot region (the volume flags and
// percent-in-use bytes skipped), and whether sector 11 repeats it.
uint32_t ExFatBootChecksum(ByteView region, uint32_t sectorSize);
bool ExFatBootChecksumMatches(ByteView region, uint32_t sectorSize);

// Entry types met in a directory.
constexpr uint8_t kExFatFileEntry = 0x85;
constexpr uint8_t kExFatDeletedFileEntry = 0x05;
constexpr uint8_t kExFatStreamEntry = 0xC0;
constexpr uint8_t kExFatNameEntry = 0xC1;
constexpr uint8_t kExFatBitmapEntry = 0x81;
constexpr uint8_t kExFatUpcaseEntry = 0x82;
constexpr uint8_t kExFatLabelEntry = 0x83;
constexpr uint8_t kExFatInUse = 0x80;

constexpr unsigned kExFatMaxNameLength = 255;
constexpr unsigned kExFatMaxSecondaries = 18;  // one stream and at most 17 name entries

// One file or folder entry set.
struct ExFatEntrySet {
    bool Deleted = false;     // the file entry's in-use bit was clear
    uint8_t Attributes = 0;   // low byte of FileAttributes
    uint32_t CreateTime = 0;  // DOS-style date (high word) and time (low word)
    uint32_t ModifyTime = 0;
    uint8_t CreateTenMs = 0;
    uint8_t ModifyTenMs = 0;
    uint8_t CreateUtcOffset = 0;
    uint8_t ModifyUtcOffset = 0;
    bool NoFatChain = false;  // stream flags bit 1: the data is one contiguous run
    uint32_t FirstCluster = 0;
    uint64_t ValidDataLength = 0;
    uint64_t DataLength = 0;
    uint16_t NameLength = 0;  // units in Name
    char16_t Name[kExFatMaxNameLength + 1] = {};
    size_t EntryCount = 0;  // entries of the set, file entry included

    bool IsFolder() const { return (Attributes & 0x10) != 0; }
};

// Parses the entry set whose file entry is at off. A live set must hold live
// secondaries and a deleted one deleted secondaries. False when the entry is
// no file entry, the secondary count or the name length is out of range, the
// set runs past the view, the stream extension is missing or the name is
// empty. On success out.EntryCount tells how many 32-byte entries it took;
// out is written only when off holds a file entry.
bool ParseExFatEntrySet(ByteView dir, size_t off, ExFatEntrySet& out);
