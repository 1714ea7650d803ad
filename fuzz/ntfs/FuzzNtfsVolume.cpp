// The whole NTFS reader on any bytes: the input's first 512 bytes are the
// boot sector of an 8 MiB volume, the rest is laid where that boot sector
// puts the $MFT (or at the middle when that lies outside). The reader then
// walks the tree, searches lost entries, lists free clusters and locates the
// data of every record, as a scan and a save do: its copy is planned (runs,
// compression units, resident data) and copied into memory.
#include "devices/DriveRecord.h"
#include "fuzz/FuzzSupport.h"
#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/NtfsExtents.h"
#include "save/CopyPlan.h"
#include "platform/ByteView.h"

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::InitOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InitOnce();
    constexpr uint64_t kVolumeBytes = 8u << 20;
    constexpr uint64_t kCopyBytes = 2u << 20;
    if (size < 512 || size > kVolumeBytes / 2) return 0;
    // The volume reads as zeros around the input's pieces; it is never
    // written out whole.
    auto image = std::make_shared<fuzzsupport::LaidSource>(kVolumeBytes);
    image->Lay(0, data, 512);
    ByteView boot(data, 512);
    uint64_t at = boot.le64(48) * boot.u8(13) * 512;
    const uint64_t rest = size - 512;
    if (at < 512 || at > kVolumeBytes - rest) at = kVolumeBytes / 2;
    image->Lay(at, data + 512, size_t(rest));
    // The backup boot sector, so damage to the first one is met too.
    image->Lay(kVolumeBytes - 512, data, 512);

    static const std::string path = "mem:ntfs-fuzz";
    fuzzsupport::ScopedSource source(path, std::move(image));
    {
        NTFileSys reader;
        reader.SetWantedNameFilter([](const QString&) { return true; });
        reader.Initialize(0, kVolumeBytes / 512 - 1, QString::fromStdString(path));
        reader.ScanVolume();
        NtfsFileData d;
        const uint64_t cb = uint64_t(reader.SectorsPerCluster()) * 512;
        uint64_t sink = 0;
        for (uint64_t n = 0; n < std::min<uint64_t>(reader.RecordCount(), 4096); ++n) {
            if (!reader.GetFileData(n, d)) continue;
            // At most two of the copy's 1 MiB steps per file: a longer file
            // only repeats them, and thousands of hostile records may each
            // claim the whole volume.
            if (d.Size > kCopyBytes) d.Size = kCopyBytes;
            const DataPlan plan = PlanNtfsData(d, cb, 0);
            CopyPlan(
                SourceCache::Instance().Get(path).get(), 512, plan,
                [&](const uint8_t* p, size_t len) {
                    if (len) sink += p[0] + p[len - 1];
                    return true;
                },
                nullptr);
        }
        (void)sink;
    }
    return 0;
}
