// The input is a FAT volume in memory, scanned as the program scans one.
#include "app/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveRecord.h"
#include "fs/fat/FatListing.h"
#include "platform/Source.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = [] {
        LoadHeaderRecords(DefaultHeaderRecords());
        return true;
    }();
    (void)loaded;
    g_sectorSize = 512;
    GlobalApp::StopRequested = false;
    const char* path = "fuzz:fat";
    SourceCache::Instance().Register(path, std::make_shared<MemorySource>(std::vector<uint8_t>(data, data + size)));
    ListFatVolume(QString::fromLatin1(path), 0, size / 512, GlobalApp::ActiveHeaderRecords);
    SourceCache::Instance().Forget(path);
    return 0;
}
