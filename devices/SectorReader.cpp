/*
 * Reads sectors or plain byte ranges of a source into the caller's buffer. The path forms first
 * get a shared Source from the cache, and the sector forms all end in ReadSectorsFrom. There raw
 * CD sectors go to ReadRaw, which unwraps them one at a time, while any other size becomes a
 * single ReadAt at sector times unit.
 */
#include "devices/SectorReader.h"

#include "core/StopToken.h"
#include "devices/DriveRecord.h"
#include "platform/Source.h"
#include "platform/SourceHandle.h"

#include <cstring>
#include <vector>

namespace {

int ReadRaw(Source& src, uint64_t sector, uint8_t* out, uint32_t size, const StopToken* stop)
{
    // One raw sector per 2,048 data bytes; the sync and header (16 bytes) and
    // the error-correction tail are dropped.
    uint8_t raw[kRawCdSectorSize];
    uint32_t copied = 0;
    bool anyFailed = false;
    while (copied < size) {
        if (stop && stop->Requested()) break;
        // For size 3000 the first pass copies 2,048 bytes and the second the remaining 952.
        uint32_t piece = std::min<uint32_t>(kCdDataSize, size - copied);
        int64_t n = src.ReadAt(sector * kRawCdSectorSize, raw, kRawCdSectorSize);
        if (n < static_cast<int64_t>(kRawCdDataOffset + piece)) {
            // A raw sector that is not there in full is not data.
            anyFailed = true;
            break;
        }
        std::memcpy(out + copied, raw + kRawCdDataOffset, piece);
        copied += piece;
        ++sector;
    }
    if (copied < size) std::memset(out + copied, 0, size - copied);
    // A failure after some good sectors still returns their count, and a stop before the first one
    // returns 0, not -1.
    if (copied == 0 && anyFailed) return -1;
    return static_cast<int>(copied);
}

}  // namespace

int64_t ReadBytesAt(const QString& path, uint64_t byteOffset, void* buffer, uint64_t size)
{
    // The shared pointer keeps the source alive until the read is done, even if the cache drops it
    // meanwhile.
    std::shared_ptr<Source> src = SourceCache::Instance().Get(path.toStdString());
    if (!src) {
        std::memset(buffer, 0, size);
        return -1;
    }
    return src->ReadAt(byteOffset, buffer, size);
}

int ReadSectorsFrom(Source& src, uint64_t sector, void* buffer, uint32_t size, uint32_t sectorSize,
                    const StopToken* stop)
{
    auto* out = static_cast<uint8_t*>(buffer);
    if (size == 0) return 0;
    if (sectorSize == kRawCdSectorSize) {
        // Only raw reads look at stop; an ordinary read runs to its end.
        if (stop && stop->Requested()) {
            std::memset(out, 0, size);
            return 0;
        }
        return ReadRaw(src, sector, out, size, stop);
    }
    const uint64_t unit = sectorSize ? sectorSize : 512;
    // A sector whose byte offset does not fit 64 bits lies past any medium.
    if (sector > UINT64_MAX / unit) {
        std::memset(out, 0, size);
        return -1;
    }
    return static_cast<int>(src.ReadAt(sector * unit, out, size));
}

int ReadHandleSectors(Source& handle, uint64_t sector, void* buffer, uint32_t size)
{
    return ReadSectorsFrom(handle, sector, buffer, size, UnitOf(&handle));
}

int ReadSectors(const QString& path, uint64_t sector, void* buffer, uint32_t size, uint32_t sectorSize,
                const StopToken* stop)
{
    std::shared_ptr<Source> src = SourceCache::Instance().Get(path.toStdString());
    if (!src) {
        std::memset(buffer, 0, size);
        return -1;
    }
    return ReadSectorsFrom(*src, sector, buffer, size, sectorSize, stop);
}
