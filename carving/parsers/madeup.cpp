/*
 * Takes a file's size from the little-endian 32-bit length at offset 8, right after the eight-byte
 * KVMADEUP signature.
 */
#include "carving/RawFileSys.h"
#include "carving/parsers/ByteWindow.h"

#include <cstring>

bool RawFileSys::GetMadeUpSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow w(*this, path, sector, SectorSize);
    if (!w.Load(0)) return false;
    const ByteView v = w.View();
    if (v.size() < 12 || std::memcmp(v.data(), "KVMADEUP", 8) != 0) return false;
    const uint64_t size = v.le32(8);
    const uint64_t source = SourceBytes(path);
    const uint64_t at = sector * SectorSize;
    // The length counts the 12 header bytes too, so less is refused; testing at > source first
    // keeps source - at from wrapping.
    if (size < 12 || at > source || size > source - at) return false;
    info.Size = size;
    return true;
}
