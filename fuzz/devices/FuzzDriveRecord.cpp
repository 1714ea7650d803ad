// A stored drive record comes from a scan-information file the user picks:
// parsing must accept any bytes, and a parsed record must serialise and parse
// back to the same bytes.
#include "devices/DriveRecord.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DriveRecord r = ParseDriveRecord(data, size);
    (void)r.GetName();
    (void)r.GetDevicePath();
    (void)r.GetMountPoint();
    (void)r.GetFsTag();
    (void)r.GetBsdName();
    std::vector<uint8_t> a(DriveRecord::kSize), b(DriveRecord::kSize);
    SerializeDriveRecord(r, a.data());
    SerializeDriveRecord(ParseDriveRecord(a.data(), a.size()), b.data());
    if (a != b) std::abort();
    return 0;
}
