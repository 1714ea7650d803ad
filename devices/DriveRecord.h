#pragma once
// The record of one drive, optical disc, volume or opened image, and the
// drive list. The record's 2,652-byte form is stored whole in scan-information
// files, so Serialize/Parse write and read it byte for byte at fixed offsets
// (host order, little-endian here); the in-memory struct is not that layout.

#include "platform/SourceHandle.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

struct DriveRecord {
    static constexpr size_t kSize = 2652;

    // UTF-16 texts: zero-filled code units with their byte length kept apart.
    std::array<char16_t, 128> WorkingName{};        // 0: name from the map or boot sector
    std::array<char16_t, 128> Name{};               // 256
    std::array<char16_t, 256> MountPoint{};         // 512
    std::array<char16_t, 64> CreatedOn{};           // 1536
    std::array<char16_t, 128> DevicePath{};         // 1664
    std::array<char16_t, 64> PhysicalDevicePath{};  // 1920
    // 8-bit zero-terminated texts.
    std::array<char, 128> ModelSerial{};     // 2176
    std::array<char, 64> MediaName{};        // 2304
    std::array<char, 32> SizeText{};         // 2368
    std::array<char, 24> BsdName{};          // 2400
    std::array<char, 16> FsTag{};            // 2424
    uint64_t SizeBytes = 0;                  // 2440
    uint64_t StartSector = 0;                // 2448
    uint64_t SectorCount = 0;                // 2464
    uint32_t PartitionNumber = 0;            // 2480
    uint32_t VolumeBaseSector = 0;           // 2484
    uint32_t Kind = 0;                       // 2488
    uint32_t VolumeIndex = 0;                // 2492
    uint32_t Id = 0;                         // 2496
    uint32_t IsLogicalVolume = 0;            // 2500
    uint32_t VolumeSource = 0;               // 2504
    uint32_t SectorSize = 0;                 // 2508
    uint32_t NameLength = 0;                 // 2512
    uint32_t DevicePathLength = 0;           // 2516
    uint32_t MountPointLength = 0;           // 2524
    uint8_t IsRemovable = 0;                 // 2528
    uint8_t FileSystemType = 0;              // 2529
    uint8_t IsAppleBoot = 0;                 // 2530
    uint8_t IsIpod = 0;                      // 2531
    uint8_t IsBootVolume = 0;                // 2532
    uint8_t ReservedFlag2533 = 0;            // 2533: read by imaging, never set
    uint8_t PartitionType = 0;               // 2534
    uint8_t IsHidden = 0;                    // 2535
    uint8_t IsMounted = 0;                   // 2536
    uint8_t PartitionScheme = 0;             // 2537
    uint8_t IsEncrypted = 0;                 // 2538
    uint16_t SectorsPerCluster = 0;          // 2541 (unaligned in the file)
    uint64_t MftStartSector = 0;             // 2543 (unaligned in the file)
    std::array<char, 64> LogicalVolumeId{};  // 2583
    uint8_t IsUnlocked = 0;                  // 2647
    DriveRecord* Next = nullptr;             // 2648: a zero placeholder in the file
    // In memory only, never in the file: the open source the record's
    // sectors are read from, reporting the unit of SectorSize. Volumes share
    // their disk's.
    SourceHandle Handle;
    // In memory only: a FAT volume's width (12, 16, 32) as its boot sector
    // tells it; 0 when unknown. The tag stays what the type byte gave.
    uint8_t FatWidth = 0;

    // Text accessors; setters bound the text to the field and keep the
    // terminator, and update the byte length where the record has one.
    QString GetName() const;
    void SetName(const QString& s);
    QString GetMountPoint() const;
    void SetMountPoint(const QString& s);
    QString GetDevicePath() const;
    void SetDevicePath(const QString& s);
    QString GetCreatedOn() const;
    void SetCreatedOn(const QString& s);
    QString GetFsTag() const;
    // The tag as shown: a FAT volume's width where its boot sector tells it.
    QString FileSystemText() const;
    void SetFsTag(const char* s);
    QString GetBsdName() const;
    void SetBsdName(const char* s);
    void SetMediaName(const char* s);
    void SetSizeText(const char* s);
    void SetModelSerial(const char* s);
    void SetLogicalVolumeId(const char* s);

    bool IsVolume() const { return IsLogicalVolume != 0; }
    bool IsImage() const { return Kind == 5 || Kind == 6 || Kind == 7 || Kind == 8 || Kind == 9 || Kind == 16; }
};

// Kinds of record.
enum DriveKind : uint32_t {
    kKindVolume = 0,
    kKindDrive = 1,
    kKindCd = 2,
    kKindImageFixed = 5,
    kKindImageOptical = 6,
    kKindImageVolume = 7,
    kKindImageRemovable = 8,
    kKindImageIpod = 9,
    kKindImageIpodVolume = 16,
};

// File-system byte.
enum FileSystemByte : uint8_t { kFsOther = 0, kFsHfs = 1, kFsFat = 2, kFsExFat = 3, kFsNtfs = 4 };

// Partition scheme of a volume.
enum PartitionSchemeKind : uint8_t { kSchemeNone = 0, kSchemeApple = 1, kSchemeGpt = 2, kSchemeMbr = 3 };

// Writes the record's 2,652-byte form into out (Next as four zero bytes).
void SerializeDriveRecord(const DriveRecord& r, uint8_t* out);
// Reads a record from its 2,652-byte form; Next is left null. Text fields
// are read whole and the last unit of each is forced to zero.
DriveRecord ParseDriveRecord(const uint8_t* in, size_t len);
