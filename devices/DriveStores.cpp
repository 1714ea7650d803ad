#include "devices/DriveStores.h"

#include <QFile>

namespace {

std::string BaseName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return (slash < 0 ? path : path.mid(slash + 1)).toStdString();
}

}  // namespace

std::vector<StoreRange> StoresOfDrive(const DriveRecord& r)
{
    const QString path = r.GetDevicePath();
    if (path.isEmpty()) return {};
    const uint64_t unit = r.SectorSize ? r.SectorSize : 512;
    uint64_t offset = 0, length = UINT64_MAX;
    if (r.IsVolume() && r.SectorCount && r.StartSector <= UINT64_MAX / unit && r.SectorCount <= UINT64_MAX / unit) {
        offset = r.StartSector * unit;
        length = r.SectorCount * unit;
    }
    const std::string file = QFile::encodeName(path).toStdString();
    if (r.IsImage() || !path.startsWith(QLatin1String("/dev/"))) return StoresOfSource(file, offset, length);
    // A volume by its own node where it has one (an opened encrypted volume
    // is its mapping, read from its sector 0); else the disk's bytes.
    const std::string volume = r.GetBsdName().toStdString();
    std::vector<StoreRange> stores;
    if (r.IsVolume() && !volume.empty()) stores = StoresOfBlock(volume);
    if (stores.empty())
        stores = StoresOfBlock(BaseName(path), r.IsUnlocked ? 0 : offset, r.IsUnlocked ? UINT64_MAX : length);
    if (stores.empty()) stores = StoresOfSource(file, offset, length);
    return stores;
}
