#pragma once
// Enumeration of the volumes of every drive into the drive list: the
// partition maps of each disk, then the volume passes that add device
// names, mount points, labels, file-system names and encrypted volumes
// from the platform layer.

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <string>

#include "devices/VolumeRecords.h"
#include "platform/Blkid.h"

struct DriveRecord;
class DriveList;
class StopToken;

class GetVol : public QObject {
    Q_OBJECT
public:
    // Works on the current drive list.
    explicit GetVol(QObject* parent = nullptr);
    // Works on list, a load's own list not yet published.
    explicit GetVol(std::shared_ptr<DriveList> list, QObject* parent = nullptr);

    // The volume pipeline over the drive list that media enumeration made:
    // partition maps of every drive (Kind 1), volume names, mount points and
    // encrypted volumes; emits OnLoadingFinish() at its end.
    // A stop requested between two disks ends it early.
    void GetVolumes(const StopToken* stop = nullptr);

    // Reads the partition map of one whole disk (device or image file) and
    // links its volume records behind the drive list. The disk keeps its
    // handle (opened here when it has none) and takes the unit walked in.
    void ReadPartitionMaps(DriveRecord* disk, const PartitionWalkOptions& options = {});

    // Probes the file system of every visible volume (label, type, UUID).
    void RefreshMediaVolumeNames();
    // Device names, mount points, Apple_Boot flags and empty file-system
    // tags of the Apple-map and GPT volumes; then ReadMbrVolumeMountPoints.
    void ReadVolumeMountPoints();
    // The same for MBR volumes and volumes without partition table.
    void ReadMbrVolumeMountPoints();
    // A partition's own volume label replaces the map's name.
    void ApplyVolumeNames();
    // LUKS and CoreStorage volumes; an opened LUKS volume's record is
    // turned to its mapping. Emits OnLoadingFinish().
    void ReadDriveMountPoints();

    // The block device of a volume: the disk's partition that starts where
    // the volume does (or the disk itself for a volume at sector 0 of an MBR
    // or unpartitioned disk); empty when there is none (an image file).
    static QString GetPartitionDeviceName(const DriveRecord& volume);
    // Mount point of a block device by its device numbers; empty when not mounted.
    static QString GetMountPoint(const QString& deviceName);
    // False only when the device is known and not in the mount table.
    static bool IsVolumeMounted(const QString& deviceName);
    // The platform's name of a file-system type: hfsplus gives HFS+.
    static QString GetFileSystemName(const std::string& blkidType);
    // True when the volume's partition entry is an Apple_Boot partition;
    // false when the table cannot be read.
    static bool IsAppleBootPartition(const DriveRecord& volume);

signals:
    void OnLoadingFinish();

private:
    void CompleteVolume(DriveRecord& r);
    // What libblkid finds in the volume's byte range, probed once per pass;
    // keyed by device path and range so that a rebuilt list never meets a
    // stale entry.
    const BlkidInfo& ProbeVolume(const DriveRecord& r);
    std::map<std::string, BlkidInfo> fs_;
    std::shared_ptr<DriveList> list_;
};

// The path under which a device path is opened by the platform layer:
// /dev paths move under the system root in tests; image paths stay.
std::string HostDevicePath(const QString& devicePath);
