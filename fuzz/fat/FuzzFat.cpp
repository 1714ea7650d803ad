// The input is a FAT volume in memory, scanned as the program scans one.
#include "fuzz/FuzzSupport.h"
#include "app/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "fs/fat/FatListing.h"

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
    g_sectorSize = 512;
    GlobalApp::StopRequested = false;
    const char* path = "fuzz:fat";
    fuzzsupport::ScopedSource source(path, fuzzsupport::InputSource(data, size));
    ListFatVolume(QString::fromLatin1(path), 0, size / 512, GlobalApp::ActiveHeaderRecords);
    return 0;
}
