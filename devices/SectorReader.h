#pragma once
// Sector reading for every subsystem: a byte range at a 64-bit sector of a
// device, volume or image, in units of g_sectorSize. Each source keeps one
// read-only descriptor (see SourceCache) instead of an open per call.

#include <QString>
#include <cstdint>

// Returns the count of good bytes read (size when all was read, fewer at the
// end of the source or before an unreadable sector); -1 when the path cannot
// be opened or nothing could be read. Bytes past the good count are zeroed,
// never left stale. In raw optical mode sector counts 2,352-byte raw sectors
// and each raw sector gives its 2,048 data bytes.
int ReadSectors(const QString& path, uint64_t sector, void* buffer, uint32_t size);
// The same with a DriveRecord's UTF-16 path; at most 128 units are used.
int ReadSectorsByWidePath(const char16_t* path, uint64_t sector, void* buffer, uint32_t size);

// 64-bit form for large reads: the same rules, the count as int64.
int64_t ReadBytesAt(const QString& path, uint64_t byteOffset, void* buffer, uint64_t size);

constexpr uint32_t kRawCdSectorSize = 2352;
constexpr uint32_t kRawCdDataOffset = 16;
constexpr uint32_t kCdDataSize = 2048;
