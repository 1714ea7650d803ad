// A whole HFS or HFS+ volume from hostile bytes, scanned as the program scans
// one: the volume header or master directory block (and the alternate header
// near the end), both B-tree header checks, the extents-overflow lookups
// through the reader's own node reads, the catalog node-size estimate and the
// block-by-block carving loop with the built-in formats. The last byte's low
// bit picks HFS (1) or HFS+ (0).
#include "fs/hfs/QThreadScanVolume.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::InitOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InitOnce();
    static const std::string path = "fuzz:hfs-volume";
    fuzzsupport::ScopedSource source(path, fuzzsupport::InputSource(data, size));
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
    return 0;
}
