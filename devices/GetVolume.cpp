/*
 * Fills a drive list with the volumes of its disks and completes each visible one with its device
 * name, file system, label, mount state and encryption state. GetVolumes runs the steps in order:
 * partition maps add the volume records, then file systems are probed, mount points and labels
 * set, and opened LUKS volumes redirected to their mappings. The steps communicate through the
 * records themselves and through fs_, the cache of probe results keyed by disk path and byte
 * range. A later step relies on fields set by earlier ones, so the order matters.
 */
#include "devices/GetVolume.h"

#include "devices/ApplePartitionMap.h"
#include "devices/BootSector.h"
#include "devices/ByteOrder.h"
#include "devices/DriveList.h"
#include "devices/DriveRecord.h"
#include "devices/GuidPartitionTable.h"
#include "devices/MbrPartitions.h"
#include "devices/PartitionRecord.h"
#include "devices/SectorReader.h"
#include "devices/VolumeRecords.h"
#include "core/StopToken.h"
#include "platform/MountTable.h"
#include "platform/Source.h"
#include "platform/SysBlock.h"
#include "platform/SystemRoot.h"

#include <algorithm>
#include <vector>

namespace {

// Both type GUIDs are compared as exact text, so their lower-case form matters.
constexpr const char* kAppleBootGuid = "426f6f74-0000-11aa-aa11-00306543ecac";
constexpr const char* kCoreStorageGuid = "53746f72-6167-11aa-aa11-00306543ecac";

// The disk's own name (sda) from a /dev path; empty for image files.
std::string DiskNameOf(const DriveRecord& r)
{
    std::string p = r.GetDevicePath().toStdString();
    if (!p.starts_with("/dev/")) return {};
    std::string name = p.substr(5);
    // A nested path such as /dev/mapper/x is no plain disk name and gives an empty result.
    if (name.empty() || name.find('/') != std::string::npos) return {};
    return name;
}

bool IsVisibleVolume(const DriveRecord& r) { return r.IsLogicalVolume != 0 && r.IsHidden == 0; }

// Byte range of a volume on its disk; false when it does not fit 64 bits.
bool VolumeRange(const DriveRecord& r, uint64_t& off, uint64_t& size)
{
    uint64_t ss = r.SectorSize ? r.SectorSize : 512;
    // Start sector 2048 at 512 bytes gives offset 1,048,576. On false, size may be unset, so
    // neither output may be used.
    return !__builtin_mul_overflow(r.StartSector, ss, &off) && !__builtin_mul_overflow(r.SectorCount, ss, &size);
}

// Decodes first and cuts afterwards, so the cap counts UTF-16 units and no UTF-8 sequence is cut
// in the middle.
QString Utf8Capped(const std::string& s, qsizetype max) { return QString::fromUtf8(s.c_str()).left(max); }

}  // namespace

// Under a substituted system root, /dev paths are mapped into that root; image paths pass
// unchanged.
std::string HostDevicePath(const QString& devicePath)
{
    std::string p = devicePath.toStdString();
    if (!SystemRoot::IsReal() && p.starts_with("/dev/")) return SystemRoot::Path(p);
    return p;
}

GetVol::GetVol(QObject* parent) : GetVol(CurrentDrives(), parent) {}

// The shared pointer keeps this list alive and in use here even after a newer one is published.
GetVol::GetVol(std::shared_ptr<DriveList> list, QObject* parent) : QObject(parent), list_(std::move(list))
{
    DetectHostByteOrder();
}

void GetVol::GetVolumes(const StopToken* stop)
{
    fs_.clear();
    // The disks are gathered first because ReadPartitionMaps links new records into the list being
    // walked.
    std::vector<DriveRecord*> drives;
    for (DriveRecord* r = list_->Head(); r; r = r->Next)
        if (r->IsLogicalVolume == 0 && r->Kind == kKindDrive) drives.push_back(r);
    for (DriveRecord* d : drives) {
        // A stopped run returns without OnLoadingFinish and may leave the list partly filled. The
        // steps after the last check run to their end.
        if (stop && stop->Requested()) return;
        ReadPartitionMaps(d);
    }
    if (stop && stop->Requested()) return;
    RefreshMediaVolumeNames();
    // CompleteVolume must run before ReadDriveMountPoints, which looks up the LUKS holder by
    // BsdName. Labels must also come before it, since an opened volume gets StartSector 0 and
    // ApplyVolumeNames would skip it.
    ReadVolumeMountPoints();
    ApplyVolumeNames();
    ReadDriveMountPoints();
}

void GetVol::ReadPartitionMaps(DriveRecord* disk, const PartitionWalkOptions& options)
{
    if (!disk) return;
    if (!disk->Handle) disk->Handle = OpenSourceHandle(disk->GetDevicePath().toStdString());
    VolumeChain chain;
    // Numbering continues from the list, so new volumes do not reuse its ids.
    chain.NextId = list_->NextId();
    const uint32_t unit = WalkPartitionMaps(*disk, chain, options);
    // An image file takes the unit its map was found in.
    disk->SectorSize = unit;
    disk->Handle = WithUnit(disk->Handle, unit);
    LinkVolumeChain(*list_, chain);
}

const BlkidInfo& GetVol::ProbeVolume(const DriveRecord& r)
{
    static const BlkidInfo none;
    uint64_t off, size;
    if (!VolumeRange(r, off, size) || size == 0) return none;
    // The NUL separators keep ranges apart: offset 1 with size 23 and offset 12 with size 3 would
    // otherwise both end in "123". Failed probes are cached too. The returned reference points
    // into fs_ and ends with its next clear().
    std::string key = r.GetDevicePath().toStdString() + '\0' + std::to_string(off) + '\0' + std::to_string(size);
    auto it = fs_.find(key);
    if (it == fs_.end()) it = fs_.emplace(key, ProbeFileSystem(HostDevicePath(r.GetDevicePath()), off, size)).first;
    return it->second;
}

void GetVol::RefreshMediaVolumeNames()
{
    fs_.clear();
    for (DriveRecord* r = list_->Head(); r; r = r->Next)
        if (IsVisibleVolume(*r)) ProbeVolume(*r);
}

QString GetVol::GetPartitionDeviceName(const DriveRecord& v)
{
    std::string disk = DiskNameOf(v);
    if (disk.empty()) return {};
    // A volume that starts at sector 0 without a GPT or Apple map fills the disk itself, so it has
    // the disk's own name.
    if (v.StartSector == 0 && (v.PartitionScheme == kSchemeMbr || v.PartitionScheme == kSchemeNone))
        return QString::fromStdString(disk);
    SysBlock sys;
    uint64_t ss = v.SectorSize ? v.SectorSize : 512;
    uint64_t off;
    std::string name;
    if (!__builtin_mul_overflow(v.StartSector, ss, &off)) name = sys.PartitionAt(disk, off);
    // An HFS volume's start was moved past the partition's own start.
    if (name.empty() && v.PartitionScheme == kSchemeApple && v.VolumeBaseSector != 0)
        name = sys.PartitionAt(disk, uint64_t(v.VolumeBaseSector) * ss);
    return QString::fromStdString(name);
}

QString GetVol::GetMountPoint(const QString& deviceName)
{
    unsigned major = 0, minor = 0;
    if (!SysBlock().DevNumbers(deviceName.toStdString(), major, minor)) return {};
    return QString::fromStdString(MountTable::Load().MountPointOf(major, minor));
}

bool GetVol::IsVolumeMounted(const QString& deviceName)
{
    unsigned major = 0, minor = 0;
    // A name without device numbers counts as mounted, the same default CompleteVolume starts
    // from.
    if (!SysBlock().DevNumbers(deviceName.toStdString(), major, minor)) return true;
    return MountTable::Load().IsMounted(major, minor);
}

QString GetVol::GetFileSystemName(const std::string& type)
{
    if (type == "hfsplus") return QStringLiteral("HFS+");
    return QString::fromStdString(type);
}

bool GetVol::IsAppleBootPartition(const DriveRecord& v)
{
    uint64_t ss = v.SectorSize ? v.SectorSize : 512;
    uint64_t off;
    if (__builtin_mul_overflow(v.StartSector, ss, &off)) return false;
    BlkidTable t = ProbePartitionTable(HostDevicePath(v.GetDevicePath()), static_cast<uint32_t>(ss));
    if (!t.Found) return false;
    for (const BlkidPartition& p : t.Partitions) {
        // Start512 counts 512-byte units whatever the disk's sector size: a volume at sector 6 of
        // a 4,096-byte disk has offset 24,576 and matches Start512 = 48. The first test keeps the
        // product from wrapping.
        if (p.Start512 > UINT64_MAX / 512 || p.Start512 * 512 != off) continue;
        if (t.Kind == "gpt") return p.TypeText == kAppleBootGuid;
        if (t.Kind == "mac") return p.TypeText.find("Apple_Boot") != std::string::npos;
        return false;
    }
    return false;
}

void GetVol::CompleteVolume(DriveRecord& r)
{
    // Stays 1 on each early return below; only a device found in the system and absent from the
    // mount table clears it.
    r.IsMounted = 1;
    r.BsdName.fill(0);
    // The file-system name and the Apple_Boot flag come from the disk's own
    // bytes, so they need no device of the volume's own (image files too).
    if (r.FsTag[0] == 0) {
        const BlkidInfo& info = ProbeVolume(r);
        if (info.Found) r.SetFsTag(GetFileSystemName(info.Type).toLatin1().constData());
    }
    if (r.PartitionScheme == kSchemeApple || r.PartitionScheme == kSchemeGpt)
        r.IsAppleBoot = IsAppleBootPartition(r) ? 1 : 0;

    QString name = GetPartitionDeviceName(r);
    if (name.isEmpty()) return;
    r.SetBsdName(name.toLatin1().constData());
    unsigned major = 0, minor = 0;
    if (!SysBlock().DevNumbers(name.toStdString(), major, minor)) return;
    // One snapshot answers both questions, so mount point and mounted flag agree.
    MountTable mounts = MountTable::Load();
    QString mp = QString::fromStdString(mounts.MountPointOf(major, minor));
    r.IsBootVolume = mp == QLatin1String("/") ? 1 : 0;
    r.SetMountPoint(mp);
    if (!mounts.IsMounted(major, minor)) r.IsMounted = 0;
}

void GetVol::ReadVolumeMountPoints()
{
    for (DriveRecord* r = list_->Head(); r; r = r->Next) {
        if (!IsVisibleVolume(*r)) continue;
        if (r->PartitionScheme == kSchemeApple || r->PartitionScheme == kSchemeGpt) CompleteVolume(*r);
    }
    // The two passes select different schemes, so no volume is completed twice.
    ReadMbrVolumeMountPoints();
}

void GetVol::ReadMbrVolumeMountPoints()
{
    for (DriveRecord* r = list_->Head(); r; r = r->Next) {
        if (!IsVisibleVolume(*r)) continue;
        if (r->PartitionScheme == kSchemeMbr || r->PartitionScheme == kSchemeNone) CompleteVolume(*r);
    }
}

void GetVol::ApplyVolumeNames()
{
    for (DriveRecord* r = list_->Head(); r; r = r->Next) {
        if (!IsVisibleVolume(*r) || r->StartSector == 0 || r->PartitionScheme == kSchemeNone) continue;
        const BlkidInfo& info = ProbeVolume(*r);
        if (info.Label.empty()) continue;
        // 127 units is what Name holds beside its terminator. Without a label the earlier name
        // stays.
        r->SetName(Utf8Capped(info.Label, 127));
    }
}

void GetVol::ReadDriveMountPoints()
{
    SysBlock sys;
    for (DriveRecord* r = list_->Head(); r; r = r->Next) {
        if (!IsVisibleVolume(*r)) continue;
        const BlkidInfo& info = ProbeVolume(*r);
        if (info.Type == "crypto_LUKS") {
            r->IsEncrypted = 1;
            r->IsUnlocked = 0;
            r->SetLogicalVolumeId(info.Uuid.c_str());
            std::string dm = sys.OpenedLuksHolder(r->GetBsdName().toStdString());
            // No open mapping: the volume stays marked encrypted and locked, and keeps its place
            // on the disk.
            if (dm.empty()) continue;
            uint64_t bytes = sys.SizeBytesOf(dm);
            QString mp = GetMountPoint(QString::fromStdString(dm));
            r->IsBootVolume = mp == QLatin1String("/") ? 1 : 0;
            r->SetBsdName(dm.c_str());
            r->PhysicalDevicePath.fill(0);
            // Must precede SetDevicePath below, which overwrites the path of the underlying disk.
            std::copy_n(r->DevicePath.data(), r->PhysicalDevicePath.size(), r->PhysicalDevicePath.data());
            const QString dmPath = QStringLiteral("/dev/") + QString::fromStdString(dm);
            // Device-mapper names are reused, so a source cached under this name may belong to an
            // earlier mapping; it is dropped before the open.
            if (SystemRoot::IsReal()) SourceCache::Instance().Forget(dmPath.toStdString());
            r->SetDevicePath(dmPath);
            r->Handle = OpenSourceHandle(dmPath.toStdString());
            uint32_t ss = r->SectorSize ? r->SectorSize : 512;
            // A trailing part of a sector is not counted: 10,000 bytes at 512 give 19 sectors.
            r->SectorCount = bytes / ss;
            r->StartSector = 0;
            r->VolumeBaseSector = 0;
            r->IsUnlocked = 1;
            // What the opened volume holds, read through the mapping from its sector 0.
            r->FileSystemType = kFsOther;
            // Removes the tag of the encrypted container, so that an empty tag further down means
            // the boot sector was not recognised.
            r->SetFsTag("");
            r->SectorsPerCluster = 0;
            r->MftStartSector = 0;
            std::vector<uint8_t> s0(ss, 0);
            // A failed or short read is no error here; the probe of the whole mapping below still
            // gets its turn.
            if (r->Handle && ReadSectorsFrom(*r->Handle, 0, s0.data(), ss, ss) == int(ss)) {
                UnpartitionedVolume v = ParseUnpartitionedBootSector(ByteView(s0.data(), s0.size()), ss);
                if (v.Found) {
                    r->FileSystemType = v.FsClass == 3 ? kFsExFat : v.FsClass == 4 ? kFsNtfs : kFsFat;
                    r->SetFsTag(v.FsClass == 3            ? "ExFAT"
                                : v.FsClass == 4          ? "NTFS"
                                : v.PartitionType == 0x0B ? "FAT32"
                                : v.PartitionType == 4    ? "FAT16"
                                                          : "FAT");
                    r->PartitionType = v.PartitionType;
                    r->FatWidth = FatWidthOf(v.Kind);
                    r->SectorsPerCluster = v.SectorsPerCluster;
                    r->MftStartSector = v.MftStartSector;
                }
            }
            if (r->FsTag[0] == 0) {
                BlkidInfo inner = ProbeFileSystem(HostDevicePath(dmPath));
                if (inner.Found) r->SetFsTag(GetFileSystemName(inner.Type).toLatin1().constData());
            }
            // The new tag is 14 characters and fits the 15 that FsTag can hold. Other file systems
            // keep their plain tag.
            if (r->GetFsTag().startsWith(QLatin1String("HFS+"))) r->SetFsTag("Encrypted HFS+");
            else if (r->GetFsTag().startsWith(QLatin1String("HFSX"))) r->SetFsTag("Encrypted HFSX");
            // The record now describes the mapping, so the partition-table test below no longer
            // applies to it.
            continue;
        }
        if (r->PartitionScheme != kSchemeGpt) continue;
        uint64_t ss = r->SectorSize ? r->SectorSize : 512;
        uint64_t off;
        if (__builtin_mul_overflow(r->StartSector, ss, &off)) continue;
        BlkidTable t = ProbePartitionTable(HostDevicePath(r->GetDevicePath()), static_cast<uint32_t>(ss));
        for (const BlkidPartition& p : t.Partitions) {
            if (p.Start512 > UINT64_MAX / 512 || p.Start512 * 512 != off || p.TypeText != kCoreStorageGuid) continue;
            // CoreStorage cannot be opened here: the volume stays locked.
            r->IsEncrypted = 1;
            r->IsUnlocked = 0;
            r->SetLogicalVolumeId(p.Uuid.c_str());
        }
    }
    // Reached once per full pass, even when the list holds no volumes.
    emit OnLoadingFinish();
}
