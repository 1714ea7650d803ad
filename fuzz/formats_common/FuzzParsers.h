#pragma once
// The fuzz input becomes an in-memory source under a fake path, and the
// parsers of one format family run on its sector 0 as the dispatcher calls them.
#include "carving/RawFileSys.h"
#include "platform/Source.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

template <typename Body>
int RunOnInput(const uint8_t* data, size_t size, Body body)
{
    static const std::string path = "/fuzz/formats_common/input.img";
    SourceCache::Instance().Register(path, std::make_shared<MemorySource>(std::vector<uint8_t>(data, data + size)));
    {
        RawFileSys fs;
        fs.Src = SourceCache::Instance().Get(path);
        FoundFileInfo info;
        uint8_t exact = 0;
        ParseArgs args;
        args.SizeIsExact = &exact;
        body(fs, info, QString::fromStdString(path), args);
    }
    SourceCache::Instance().Forget(path);
    return 0;
}
