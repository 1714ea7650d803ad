/*
 * Converts a drive record between its in-memory struct and the fixed-offset byte form, and bounds
 * the texts set in its fields. Serialising zeroes the output and then places each stored field at
 * its offset; parsing reads the same offsets into a default record, so both functions and the
 * offset table must change together. The setters clear a field before filling it, so no remains of
 * a longer old text reach the stored bytes. The getters look for the NUL and do not use the
 * recorded byte lengths.
 */
#include "devices/DriveRecord.h"

#include "devices/FieldText.h"

#include <cstring>

namespace {

// Byte offsets of the stored record.
constexpr size_t kOffWorkingName = 0;
constexpr size_t kOffName = 256;
constexpr size_t kOffMountPoint = 512;
// MountPoint ends at 512 + 256 * 2 = 1024, so bytes 1024 to 1535 belong to no field and are stored
// as zeros.
constexpr size_t kOffCreatedOn = 1536;
constexpr size_t kOffDevicePath = 1664;
constexpr size_t kOffPhysicalDevicePath = 1920;
constexpr size_t kOffModelSerial = 2176;
constexpr size_t kOffMediaName = 2304;
constexpr size_t kOffSizeText = 2368;
constexpr size_t kOffBsdName = 2400;
constexpr size_t kOffFsTag = 2424;
constexpr size_t kOffSizeBytes = 2440;
constexpr size_t kOffStartSector = 2448;
constexpr size_t kOffSectorCount = 2464;
constexpr size_t kOffPartitionNumber = 2480;
constexpr size_t kOffVolumeBaseSector = 2484;
constexpr size_t kOffKind = 2488;
constexpr size_t kOffVolumeIndex = 2492;
constexpr size_t kOffId = 2496;
constexpr size_t kOffIsLogicalVolume = 2500;
constexpr size_t kOffVolumeSource = 2504;
constexpr size_t kOffSectorSize = 2508;
constexpr size_t kOffNameLength = 2512;
constexpr size_t kOffDevicePathLength = 2516;
constexpr size_t kOffMountPointLength = 2524;
constexpr size_t kOffIsRemovable = 2528;
constexpr size_t kOffFileSystemType = 2529;
constexpr size_t kOffIsAppleBoot = 2530;
constexpr size_t kOffIsIpod = 2531;
constexpr size_t kOffIsBootVolume = 2532;
constexpr size_t kOffReserved2533 = 2533;
constexpr size_t kOffPartitionType = 2534;
constexpr size_t kOffIsHidden = 2535;
constexpr size_t kOffIsMounted = 2536;
constexpr size_t kOffPartitionScheme = 2537;
constexpr size_t kOffIsEncrypted = 2538;
// From here two multi-byte values sit at odd offsets, so they must go through Put16/Get16 and
// Put64/Get64, never through a cast pointer.
constexpr size_t kOffSectorsPerCluster = 2541;
constexpr size_t kOffMftStartSector = 2543;
constexpr size_t kOffLogicalVolumeId = 2583;
constexpr size_t kOffIsUnlocked = 2647;
// Four bytes complete the 2,652, whatever the size of a pointer in memory.
constexpr size_t kOffNext = 2648;

// These tie the array sizes to the offsets: resizing a checked array stops the build instead of
// letting it overlap its neighbour in stored files. Where a gap follows the field, its end (1024,
// 2048) is written out, since the next offset lies further on.
static_assert(kOffName - kOffWorkingName == sizeof(DriveRecord::WorkingName));
static_assert(kOffMountPoint - kOffName == sizeof(DriveRecord::Name));
static_assert(1024 - kOffMountPoint == sizeof(DriveRecord::MountPoint));
static_assert(kOffDevicePath - kOffCreatedOn == sizeof(DriveRecord::CreatedOn));
static_assert(kOffPhysicalDevicePath - kOffDevicePath == sizeof(DriveRecord::DevicePath));
static_assert(2048 - kOffPhysicalDevicePath == sizeof(DriveRecord::PhysicalDevicePath));
static_assert(kOffMediaName - kOffModelSerial == sizeof(DriveRecord::ModelSerial));
static_assert(kOffSizeText - kOffMediaName == sizeof(DriveRecord::MediaName));
static_assert(kOffBsdName - kOffSizeText == sizeof(DriveRecord::SizeText));
static_assert(kOffFsTag - kOffBsdName == sizeof(DriveRecord::BsdName));
static_assert(kOffSizeBytes - kOffFsTag == sizeof(DriveRecord::FsTag));
static_assert(kOffIsUnlocked - kOffLogicalVolumeId == sizeof(DriveRecord::LogicalVolumeId));
static_assert(kOffMftStartSector - kOffSectorsPerCluster == 2);
static_assert(kOffNext + 4 == DriveRecord::kSize);

// memcpy allows any alignment and keeps host byte order: on a little-endian host the 16-bit value
// 8 is stored as 08 00.
void Put16(uint8_t* o, size_t off, uint16_t v) { std::memcpy(o + off, &v, 2); }
void Put32(uint8_t* o, size_t off, uint32_t v) { std::memcpy(o + off, &v, 4); }
void Put64(uint8_t* o, size_t off, uint64_t v) { std::memcpy(o + off, &v, 8); }
uint16_t Get16(const uint8_t* i, size_t off)
{
    uint16_t v;
    std::memcpy(&v, i + off, 2);
    return v;
}
uint32_t Get32(const uint8_t* i, size_t off)
{
    uint32_t v;
    std::memcpy(&v, i + off, 4);
    return v;
}
uint64_t Get64(const uint8_t* i, size_t off)
{
    uint64_t v;
    std::memcpy(&v, i + off, 8);
    return v;
}

// The size comes from the array type, in bytes: Name is 128 units, so 256 bytes are written. The
// caller must have that much room behind off.
template <typename A>
void PutArray(uint8_t* o, size_t off, const A& a)
{
    std::memcpy(o + off, a.data(), sizeof(a));
}

// Takes the field whole, including bytes behind the first NUL, so a parsed record serialises back
// to the same field bytes.
template <typename A>
void GetArray(const uint8_t* i, size_t off, A& a)
{
    std::memcpy(a.data(), i + off, sizeof(a));
}

// Copies at most N-1 units so that the text stays terminated; returns the byte length.
template <size_t N>
uint32_t SetWide(std::array<char16_t, N>& a, const QString& s)
{
    a.fill(0);
    // A text of 200 units set into Name gives n = min(200, 127) = 127: 254 bytes are copied, 254
    // is returned and the last unit stays zero.
    size_t n = std::min<size_t>(static_cast<size_t>(s.size()), N - 1);
    std::memcpy(a.data(), s.utf16(), n * 2);
    return static_cast<uint32_t>(n * 2);
}

template <size_t N>
void SetNarrow(std::array<char, N>& a, const char* s)
{
    // The field is cleared before s is read, so s must not point into the same field. A null s
    // leaves the field empty.
    a.fill(0);
    if (!s) return;
    // The limit counts bytes, not characters: FsTag holds at most 15 and its terminator.
    size_t n = std::min<size_t>(std::strlen(s), N - 1);
    std::memcpy(a.data(), s, n);
}

template <size_t N>
QString NarrowText(const std::array<char, N>& a)
{
    // Bounded by N as well as by the NUL, because a parsed field may hold no terminator.
    size_t n = 0;
    while (n < N && a[n]) ++n;
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(n));
}

}  // namespace

QString DriveRecord::GetName() const { return WideText(Name); }
void DriveRecord::SetName(const QString& s) { NameLength = SetWide(Name, s); }
QString DriveRecord::GetMountPoint() const { return WideText(MountPoint); }
void DriveRecord::SetMountPoint(const QString& s) { MountPointLength = SetWide(MountPoint, s); }
QString DriveRecord::GetDevicePath() const { return WideText(DevicePath); }
void DriveRecord::SetDevicePath(const QString& s) { DevicePathLength = SetWide(DevicePath, s); }
QString DriveRecord::GetCreatedOn() const { return WideText(CreatedOn); }
// The record has no length field for this text, so the returned byte length is dropped.
void DriveRecord::SetCreatedOn(const QString& s) { SetWide(CreatedOn, s); }
QString DriveRecord::GetFsTag() const { return NarrowText(FsTag); }

// Only a FAT record with a known width gets a composed text, such as "FAT16" for width 16;
// otherwise the tag is shown. The width is not stored, so a record just parsed shows its tag.
QString DriveRecord::FileSystemText() const
{
    if (FileSystemType == kFsFat && (FatWidth == 12 || FatWidth == 16 || FatWidth == 32))
        return QStringLiteral("FAT") + QString::number(FatWidth);
    return GetFsTag();
}
void DriveRecord::SetFsTag(const char* s) { SetNarrow(FsTag, s); }
QString DriveRecord::GetBsdName() const { return NarrowText(BsdName); }
void DriveRecord::SetBsdName(const char* s) { SetNarrow(BsdName, s); }
void DriveRecord::SetMediaName(const char* s) { SetNarrow(MediaName, s); }
void DriveRecord::SetSizeText(const char* s) { SetNarrow(SizeText, s); }
void DriveRecord::SetModelSerial(const char* s) { SetNarrow(ModelSerial, s); }
void DriveRecord::SetLogicalVolumeId(const char* s) { SetNarrow(LogicalVolumeId, s); }

void SerializeDriveRecord(const DriveRecord& r, uint8_t* o)
{
    // Clears the gaps between fields too, so equal records give equal bytes and nothing left in
    // the caller's buffer reaches the file. The buffer must hold kSize bytes.
    std::memset(o, 0, DriveRecord::kSize);
    PutArray(o, kOffWorkingName, r.WorkingName);
    PutArray(o, kOffName, r.Name);
    PutArray(o, kOffMountPoint, r.MountPoint);
    PutArray(o, kOffCreatedOn, r.CreatedOn);
    PutArray(o, kOffDevicePath, r.DevicePath);
    PutArray(o, kOffPhysicalDevicePath, r.PhysicalDevicePath);
    PutArray(o, kOffModelSerial, r.ModelSerial);
    PutArray(o, kOffMediaName, r.MediaName);
    PutArray(o, kOffSizeText, r.SizeText);
    PutArray(o, kOffBsdName, r.BsdName);
    PutArray(o, kOffFsTag, r.FsTag);
    Put64(o, kOffSizeBytes, r.SizeBytes);
    Put64(o, kOffStartSector, r.StartSector);
    Put64(o, kOffSectorCount, r.SectorCount);
    Put32(o, kOffPartitionNumber, r.PartitionNumber);
    Put32(o, kOffVolumeBaseSector, r.VolumeBaseSector);
    Put32(o, kOffKind, r.Kind);
    Put32(o, kOffVolumeIndex, r.VolumeIndex);
    Put32(o, kOffId, r.Id);
    Put32(o, kOffIsLogicalVolume, r.IsLogicalVolume);
    Put32(o, kOffVolumeSource, r.VolumeSource);
    Put32(o, kOffSectorSize, r.SectorSize);
    Put32(o, kOffNameLength, r.NameLength);
    Put32(o, kOffDevicePathLength, r.DevicePathLength);
    Put32(o, kOffMountPointLength, r.MountPointLength);
    o[kOffIsRemovable] = r.IsRemovable;
    o[kOffFileSystemType] = r.FileSystemType;
    o[kOffIsAppleBoot] = r.IsAppleBoot;
    o[kOffIsIpod] = r.IsIpod;
    o[kOffIsBootVolume] = r.IsBootVolume;
    o[kOffReserved2533] = r.ReservedFlag2533;
    o[kOffPartitionType] = r.PartitionType;
    o[kOffIsHidden] = r.IsHidden;
    o[kOffIsMounted] = r.IsMounted;
    o[kOffPartitionScheme] = r.PartitionScheme;
    o[kOffIsEncrypted] = r.IsEncrypted;
    Put16(o, kOffSectorsPerCluster, r.SectorsPerCluster);
    Put64(o, kOffMftStartSector, r.MftStartSector);
    PutArray(o, kOffLogicalVolumeId, r.LogicalVolumeId);
    o[kOffIsUnlocked] = r.IsUnlocked;
    // kOffNext stays zero: a stored pointer means nothing.
}

DriveRecord ParseDriveRecord(const uint8_t* i, size_t len)
{
    DriveRecord r;
    // Null or short input yields a default record, not an error, so a caller that must tell the
    // two apart has to check the length itself. Bytes beyond kSize are ignored.
    if (!i || len < DriveRecord::kSize) return r;
    GetArray(i, kOffWorkingName, r.WorkingName);
    GetArray(i, kOffName, r.Name);
    GetArray(i, kOffMountPoint, r.MountPoint);
    GetArray(i, kOffCreatedOn, r.CreatedOn);
    GetArray(i, kOffDevicePath, r.DevicePath);
    GetArray(i, kOffPhysicalDevicePath, r.PhysicalDevicePath);
    GetArray(i, kOffModelSerial, r.ModelSerial);
    GetArray(i, kOffMediaName, r.MediaName);
    GetArray(i, kOffSizeText, r.SizeText);
    GetArray(i, kOffBsdName, r.BsdName);
    GetArray(i, kOffFsTag, r.FsTag);
    r.SizeBytes = Get64(i, kOffSizeBytes);
    r.StartSector = Get64(i, kOffStartSector);
    r.SectorCount = Get64(i, kOffSectorCount);
    r.PartitionNumber = Get32(i, kOffPartitionNumber);
    r.VolumeBaseSector = Get32(i, kOffVolumeBaseSector);
    r.Kind = Get32(i, kOffKind);
    r.VolumeIndex = Get32(i, kOffVolumeIndex);
    r.Id = Get32(i, kOffId);
    r.IsLogicalVolume = Get32(i, kOffIsLogicalVolume);
    r.VolumeSource = Get32(i, kOffVolumeSource);
    r.SectorSize = Get32(i, kOffSectorSize);
    // The lengths are taken as stored, not recomputed from the texts.
    r.NameLength = Get32(i, kOffNameLength);
    r.DevicePathLength = Get32(i, kOffDevicePathLength);
    r.MountPointLength = Get32(i, kOffMountPointLength);
    r.IsRemovable = i[kOffIsRemovable];
    r.FileSystemType = i[kOffFileSystemType];
    r.IsAppleBoot = i[kOffIsAppleBoot];
    r.IsIpod = i[kOffIsIpod];
    r.IsBootVolume = i[kOffIsBootVolume];
    r.ReservedFlag2533 = i[kOffReserved2533];
    r.PartitionType = i[kOffPartitionType];
    r.IsHidden = i[kOffIsHidden];
    r.IsMounted = i[kOffIsMounted];
    r.PartitionScheme = i[kOffPartitionScheme];
    r.IsEncrypted = i[kOffIsEncrypted];
    r.SectorsPerCluster = Get16(i, kOffSectorsPerCluster);
    r.MftStartSector = Get64(i, kOffMftStartSector);
    GetArray(i, kOffLogicalVolumeId, r.LogicalVolumeId);
    r.IsUnlocked = i[kOffIsUnlocked];
    // Next, Handle and FatWidth keep their defaults, so a source must be opened before sectors can
    // be read through this record.
    return r;
}
