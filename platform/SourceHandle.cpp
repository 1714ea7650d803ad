/*
 * Changes the sector size a source reports by wrapping it, so the reads still reach one open
 * source.
 */
#include "platform/SourceHandle.h"

// 1536 fails: 1536 & 1535 leaves 1024.
bool IsDiskSectorSize(uint64_t unit) { return unit >= 512 && unit <= 4096 && (unit & (unit - 1)) == 0; }

SourceHandle WithUnit(const SourceHandle& handle, uint32_t unit)
{
    if (!handle || !IsDiskSectorSize(unit) || handle->LogicalSectorSize() == unit) return handle;
    SourceHandle inner = handle;
    // Unwrapping first keeps adapters one deep; returning a 4096 wrapper to its file's 512 yields
    // the bare file.
    if (auto* u = dynamic_cast<UnitSource*>(handle.get())) inner = u->Inner();
    if (inner->LogicalSectorSize() == unit) return inner;
    return std::make_shared<UnitSource>(std::move(inner), unit);
}

uint32_t UnitOf(const Source* handle)
{
    const uint32_t u = handle ? handle->LogicalSectorSize() : 0;
    return u ? u : 512;
}

SourceHandle OpenSourceHandle(const std::string& path) { return SourceCache::Instance().Get(path); }
