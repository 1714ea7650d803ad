// An image file comes from wherever the user points: its last 516 bytes are
// read as the trailer as every opener does, any bytes must be accepted or
// refused cleanly, and a trailer read must write and read back the same.
#include "devices/DiskImageTrailer.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < DiskImageTrailer::kSize) {
        if (ParseDiskImageTrailer(ByteView(data, size))) std::abort();  // too short to be one
        return 0;
    }
    const uint8_t* tail = data + size - DiskImageTrailer::kSize;
    std::optional<DiskImageTrailer> t = ParseDiskImageTrailer(ByteView(tail, DiskImageTrailer::kSize));
    if (!t) return 0;
    (void)t->GetSourceName();
    (void)t->GetCreatedOn();
    const auto bytes = SerializeDiskImageTrailer(*t);
    std::optional<DiskImageTrailer> again = ParseDiskImageTrailer(ByteView(bytes.data(), bytes.size()));
    if (!again) std::abort();
    if (t->ByteOrderFlag == 1) {
        // Every stored byte comes back; the zero bytes behind the signature are not kept.
        if (std::memcmp(bytes.data(), tail, 170) != 0 || std::memcmp(bytes.data() + 447, tail + 447, 69) != 0)
            std::abort();
    }
    if (again->SourceName != t->SourceName || again->CreatedOn != t->CreatedOn || again->SectorSize != t->SectorSize ||
        again->FileSystemType != t->FileSystemType)
        std::abort();
    return 0;
}
