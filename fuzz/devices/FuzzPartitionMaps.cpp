// The whole partition-map reader (Apple map, then GPT or MBR, then a disk
// without table) on a disk of any bytes; every volume lies on the disk.
// An input that ends in an image trailer is also opened as an image file, as
// the user opens one: the file's checks, the image's record from its
// trailer, and the same walk in the trailer's sector size over the data
// region; every image volume lies inside that region.
#include "FuzzDiskSupport.h"

#include "devices/DriveList.h"
#include "devices/DiskImageTrailer.h"
#include "devices/GetVolume.h"
#include "devices/ImageVolumes.h"
#include "devices/VolumeRecords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

// sizeKnown: a size of 0 is a disk of no sectors, not one of unknown size.
void CheckVolumesOf(const DriveRecord& disk, bool sizeKnown)
{
    const uint64_t sectors = DiskSectorCount(disk);
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next) {
        if (r == &disk || r->IsLogicalVolume != disk.Id) continue;
        if ((sectors || sizeKnown) && (r->StartSector >= sectors || r->SectorCount > sectors - r->StartSector))
            std::abort();
    }
}

// The file of the image mode, in a private folder made once and written
// over for each input (in memory where /dev/shm is).
const QString& ImagePath()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/fuzz-maps-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/fuzz-maps-XXXXXX"));
    static const QString path = dir.isValid() ? dir.filePath(QStringLiteral("x.dmg")) : QString();
    return path;
}

void OpenAsImageFile(const uint8_t* data, size_t size)
{
    // Only an input with a trailer is written out: the file's refusals
    // are the trailer target's, and most inputs have none.
    if (size < DiskImageTrailer::kSize ||
        !ParseDiskImageTrailer(ByteView(data + size - DiskImageTrailer::kSize, DiskImageTrailer::kSize)))
        return;
    const QString& path = ImagePath();
    if (path.isEmpty()) return;
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        if (f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) return;
    }
    FreeDriveList();
    DriveRecord* image = nullptr;
    const ImageOpenStatus s = OpenImageAsDrive(path, &image);
    if ((s == ImageOpenStatus::Added) != (image != nullptr)) std::abort();
    if (image) {
        if (image->SizeBytes > size - DiskImageTrailer::kSize) std::abort();  // the trailer is no data
        CheckVolumesOf(*image, true);
    }
    FreeDriveList();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzdisk::Register(data, size);
    FreeDriveList();
    DriveRecord* disk = NewDriveRecord();
    *disk = fuzzdisk::DiskRecord(size);
    AppendDriveRecord(disk);
    GetVol vol;
    vol.ReadPartitionMaps(disk);
    for (DriveRecord* r = CurrentDrives()->Head()->Next; r; r = r->Next)
        if (r->IsLogicalVolume != disk->Id) std::abort();
    CheckVolumesOf(*disk, false);
    FreeDriveList();
    OpenAsImageFile(data, size);
    return 0;
}
