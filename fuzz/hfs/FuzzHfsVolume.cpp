// A whole HFS or HFS+ volume from hostile bytes, scanned as the program scans
// one: the volume header or master directory block (and the alternate header
// near the end), both B-tree header checks, the extents-overflow lookups
// through the thread's own node reads, the catalog node-size estimate and the
// block-by-block carving loop with the built-in formats. The last byte's low
// bit picks HFS (1) or HFS+ (0).
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "fs/hfs/QThreadScanVolume.h"
#include "platform/Source.h"

#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "fuzz:hfs-volume";
    static const bool loaded = (LoadHeaderRecords(DefaultHeaderRecords()), true);
    (void)loaded;
    SourceCache::Instance().Register(path, std::make_shared<MemorySource>(std::vector<uint8_t>(data, data + size)));
    DriveRecord d{};
    d.SetDevicePath(QString::fromStdString(path));
    d.IsLogicalVolume = 1;
    d.FileSystemType = size && (data[size - 1] & 1) ? kFsHfs : kFsOther;
    d.StartSector = 0;
    d.SectorCount = size / 512;
    QThreadScanVolume scan;
    scan.VolumeScanRequested = true;
    scan.PreviewSetting = [] { return false; };
    scan.SetDrive(d);
    scan.ScanVolume();
    // Whatever the bytes claim, the structures stay inside the volume.
    const uint64_t blocks = scan.SectorsPerBlock() ? size / 512 / scan.SectorsPerBlock() : 0;
    for (const auto* list : {&scan.CatalogExtents(), &scan.ExtentsFileExtents()}) {
        if (list->size() > kMaxExtentsPerFile) std::abort();
        for (const HfsExtent& e : *list)
            if (uint64_t(e.StartBlock) + e.BlockCount > blocks) std::abort();
    }
    if (scan.VolumeScanRequested) std::abort();
    SourceCache::Instance().Forget(path);
    return 0;
}
