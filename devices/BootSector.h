#pragma once
// Recognition of volume boot sectors (FAT12/16/32, exFAT, NTFS) and the
// NTFS volume name, for partitions and for disks without a partition
// table. Parse* functions decide from bytes alone; Read* fetch the bytes.

#include "platform/ByteView.h"

#include <QString>
#include <cstdint>
#include <string>

class Source;

// "EXFAT" at byte 3.
bool IsExFatBootSector(ByteView boot);
// "NTFS" at byte 3.
bool IsNtfsBootSector(ByteView boot);
// NTFS sectors per cluster from byte 13: values above 0x80 give the
// cluster as a power of two (0xF4 is 2^12); 0 when that is out of range.
uint16_t NtfsSectorsPerCluster(ByteView boot);
// First sector of the MFT: the cluster number at byte 48 times the sectors
// per cluster; 0 when the product does not fit 64 bits.
uint64_t NtfsMftStartSector(ByteView boot);
// The FAT type field found through the opening jump (byte 1 minus 6, six
// bytes): 0x0B when it holds FAT32, 4 when FAT16 (either case), else 0.
uint8_t FatTypeFromJump(ByteView boot);

// What a volume boot sector holds, told from its own fields: the opening
// jump, a power-of-two sector of 512 to 4,096 bytes and cluster, and for FAT
// at least one reserved sector, one or two tables and a media byte; exFAT
// and NTFS by their OEM names and their own geometry fields. The FAT type
// comes from the cluster count, not from the informational type text.
enum class BootSectorKind : uint8_t { None, Fat12, Fat16, Fat32, ExFat, Ntfs };
BootSectorKind RecogniseBootSector(ByteView boot);
// Whether an exFAT boot sector's table and cluster heap lie inside the
// volume length it gives.
bool ExFatGeometryFits(ByteView boot);
// The FAT width of a kind (12, 16, 32); 0 for the others.
uint8_t FatWidthOf(BootSectorKind kind);

// A volume that fills a disk without partition table, as its boot sector says.
struct UnpartitionedVolume {
    bool Found = false;
    BootSectorKind Kind = BootSectorKind::None;
    uint8_t FsClass = 0;
    uint8_t PartitionType = 0;  // 0x0B FAT32, 4 FAT16, 1 FAT12, 0 exFAT and NTFS
    uint64_t EndSector = 0;     // start is 0; in sectors of sectorSize
    uint16_t SectorsPerCluster = 0;
    uint64_t MftStartSector = 0;
    bool Ntfs = false;  // the name is the NTFS volume name, to be read
    std::string Label;  // 8-bit label for FAT32 and FAT16, the fixed text for exFAT
};
// Sizes are converted from the volume's own sector size to sectorSize.
UnpartitionedVolume ParseUnpartitionedBootSector(ByteView sector0, uint32_t sectorSize);

// Applies the update sequence of an MFT record ("FILE") in place, with
// 512-byte strides; false when the record is not one or its array does
// not fit.
bool ApplyNtfsFixup(uint8_t* record, size_t size);
// The $VOLUME_NAME of an MFT record: walks the attributes from the offset
// at byte 20; an attribute counts only when 24 <= its length <= the bytes
// left. Empty when not found or when the name is empty.
std::u16string ParseNtfsVolumeName(ByteView record);
// Bytes of one MFT record as the boot sector gives them (byte 64), between
// 512 and 4096; 1024 when the field says nothing sensible.
uint32_t NtfsRecordSize(ByteView boot);
// Reads MFT record 3 of the NTFS volume starting at volumeStart (in the
// disk's unit) and returns its volume name; "Untitled-NT" when none can be read.
QString ReadNtfsVolumeName(Source& disk, uint64_t volumeStart, ByteView boot);
