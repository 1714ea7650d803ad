#pragma once
// Fuzz entry of the camera RAW parsers: the input bytes become an in-memory
// source under a fake path and each parser of the family sizes the file that
// starts at its sector 0, once as a raw scan calls it and once for a preview.
#include "carving/RawFileSys.h"
#include "devices/DriveRecord.h"
#include "platform/Source.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using RawParser = bool (RawFileSys::*)(FoundFileInfo&, const QString&, uint64_t, const ParseArgs&);

inline void FuzzRawParsers(const uint8_t* data, size_t size, std::initializer_list<RawParser> parsers,
                           std::initializer_list<int> variants = {0})
{
    static const std::string kPath = "/fuzz/raw-input";
    SourceCache::Instance().Register(kPath, std::make_shared<MemorySource>(std::vector<uint8_t>(data, data + size)));
    RawFileSys fs;
    fs.Src = SourceCache::Instance().Get(kPath);
    const QString path = QString::fromStdString(kPath);
    for (RawParser parser : parsers) {
        for (int variant : variants) {
            for (uint8_t previewOnly : {uint8_t(0), uint8_t(1)}) {
                FoundFileInfo info;
                uint8_t exact = 0;
                ParseArgs args;
                args.SizeIsExact = &exact;
                args.PreviewOnly = previewOnly;
                args.Variant = variant;
                fs.CarvedInfoText.clear();
                (fs.*parser)(info, path, 0, args);
            }
        }
    }
    SourceCache::Instance().Forget(kPath);
}

#define KV_RAW_FUZZ_TARGET(...)                                                                                        \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)                                            \
    {                                                                                                                  \
        FuzzRawParsers(data, size, __VA_ARGS__);                                                                       \
        return 0;                                                                                                      \
    }
