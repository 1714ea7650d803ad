#pragma once
// Shared set-up of the partition-map fuzz targets: the input becomes an
// in-memory disk that the readers open through the source cache. An input
// of odd length is read with 4,096-byte sectors, an even one with 512.

#include "devices/DriveRecord.h"
#include "platform/Source.h"
#include "platform/SourceHandle.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fuzzdisk {

inline constexpr const char* kPath = "fuzz:disk";

inline uint32_t SectorSizeFor(size_t size) { return size % 2 ? 4096 : 512; }

inline void Register(const uint8_t* data, size_t size)
{
    SourceCache::Instance().Register(kPath, std::make_shared<MemorySource>(std::vector<uint8_t>(data, data + size)));
}

// A whole-disk record of the input, not linked into the drive list.
inline DriveRecord DiskRecord(size_t size)
{
    DriveRecord d;
    d.Id = 1;
    d.Kind = kKindDrive;
    d.SetDevicePath(QString::fromLatin1(kPath));
    d.SectorSize = SectorSizeFor(size);
    d.SizeBytes = size;
    d.Handle = WithUnit(SourceCache::Instance().Get(kPath), d.SectorSize);
    return d;
}

}  // namespace fuzzdisk
