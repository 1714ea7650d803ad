#pragma once
// Sector reading for every subsystem: a byte range at a 64-bit sector of a
// device, volume or image, in units of the caller's sector size. Each source
// keeps one read-only descriptor (see SourceCache) instead of an open per call.

#include <QString>
#include <cstdint>

class Source;
class StopToken;

// Returns the count of good bytes read (size when all was read, fewer at the
// end of the source or before an unreadable sector); -1 when the path cannot
// be opened or nothing could be read. Bytes past the good count are zeroed,
// never left stale. A sector size of kRawCdSectorSize reads raw optical
// sectors: each gives its 2,048 data bytes, and a stop request ends the read
// between two of them.
int ReadSectors(const QString& path, uint64_t sector, void* buffer, uint32_t size, uint32_t sectorSize,
                const StopToken* stop = nullptr);
int ReadSectorsFrom(Source& src, uint64_t sector, void* buffer, uint32_t size, uint32_t sectorSize,
                    const StopToken* stop = nullptr);
// In units of the handle's own logical sector size.
int ReadHandleSectors(Source& handle, uint64_t sector, void* buffer, uint32_t size);

// 64-bit form for large reads: the same rules, the count as int64.
int64_t ReadBytesAt(const QString& path, uint64_t byteOffset, void* buffer, uint64_t size);

constexpr uint32_t kRawCdSectorSize = 2352;
constexpr uint32_t kRawCdDataOffset = 16;
constexpr uint32_t kCdDataSize = 2048;
