// The exFAT boot-sector and entry-set parsers on any bytes: the input is
// read as a boot region and as a directory, then scanned as a whole volume
// the way the program does (boot region, table, bitmap, walk, carving of the
// free clusters, or of every sector when no boot region holds).
#include "devices/DriveRecord.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/fat/exfat/ExFatParse.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr size_t kEntrySetBytes = 16 << 10;

void ScanAsVolume(const uint8_t* data, size_t size)
{
    if (size < 512) return;
    const std::string path = "fuzz:exfat-volume";
    fuzzsupport::ScopedSource source(path, fuzzsupport::InputSource(data, size));
    CexFAT reader;
    reader.Scan.Headers = fuzzsupport::FewFormats();
    reader.Initialize(0, size / 512, nullptr, QString::fromStdString(path));
    reader.ScanVolume();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::InitOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InitOnce();
    const ByteView all(data, size);
    for (uint32_t sectorSize : {512u, 4096u}) {
        ExFatBoot b;
        if (ParseExFatBootSector(all.sub(0, sectorSize), sectorSize, size / sectorSize, b)) {
            const uint64_t heapEnd = b.ClusterHeapOffset + uint64_t(b.ClusterCount) * b.SectorsPerCluster;
            if (heapEnd > b.VolumeLength || b.RootCluster < 2 || b.RootCluster > uint64_t(b.ClusterCount) + 1)
                std::abort();
        }
        (void)ExFatBootChecksumMatches(all, sectorSize);
    }
    // Entry sets at every 16 bytes of the head of the input: over a whole
    // volume this loop would cost more than the scan, which parses the sets
    // it meets anyway.
    ExFatEntrySet set;
    const size_t head = std::min<size_t>(size, kEntrySetBytes);
    for (size_t p = 0; p + 32 <= head; p += 16) {
        if (!ParseExFatEntrySet(all, p, set)) continue;
        if (set.NameLength == 0 || set.NameLength > kExFatMaxNameLength) std::abort();
        if (set.EntryCount < 3 || set.EntryCount > kExFatMaxSecondaries + 1) std::abort();
        if (!all.has(p, set.EntryCount * 32)) std::abort();
    }
    ScanAsVolume(data, size);
    return 0;
}
