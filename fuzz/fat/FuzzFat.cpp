// The input is a FAT volume in memory, scanned as the program scans one.
// When the last byte's low bit is set, the volume is as long as its boot
// sector claims (at most 2 MiB, which every seed's claim fits: each input
// carves its whole volume, and 8 MiB of zeros cost more than all the rest
// of a scan) and reads as zeros past the input: an
// image's empty tail need not be part of the input (a FAT32 table must stay
// under a tenth of its volume, so even a small tree needs a large volume).
// Otherwise the volume ends with the input, cut short where the boot sector
// claims more.
#include "fuzz/FuzzSupport.h"
#include "app/shared/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "fs/fat/FatListing.h"
#include "platform/ByteView.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::InitOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InitOnce();
    constexpr uint64_t kMaxSectors = (2u << 20) / 512;
    uint64_t sectors = size / 512;
    if (size >= 512 && (data[size - 1] & 1)) {
        const ByteView boot(data, 512);
        const uint64_t claim = boot.le16(19) ? boot.le16(19) : boot.le32(32);
        if (claim > sectors && claim <= kMaxSectors) sectors = claim;
    }
    const char* path = "fuzz:fat";
    auto volume = std::make_shared<fuzzsupport::LaidSource>(sectors * 512 > size ? sectors * 512 : size);
    volume->Lay(0, data, size);
    fuzzsupport::ScopedSource source(path, std::move(volume));
    ListFatVolume(QString::fromLatin1(path), 0, sectors, fuzzsupport::FewFormats());
    return 0;
}
