// The input is a medium: every sector of it goes through the dispatcher with
// all built-in formats enabled (each parser reading through the engine), and
// then the whole medium through the raw scan loop.
#include "app/shared/GlobalApp.h"
#include "carving/MemoryCarveSink.h"
#include "carving/RawFileSys.h"
#include "fuzz/FuzzSupport.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::InitOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InitOnce();
    const std::string path = "/fuzz/medium";
    fuzzsupport::ScopedSource source(path, fuzzsupport::InputSource(data, size));
    const QString qpath = QString::fromStdString(path);

    RawFileSys engine;
    engine.Src = SourceCache::Instance().Get(path);
    engine.PreviewSetting = [] { return false; };
    std::vector<uint8_t> sector(512);
    uint64_t sectors = (size + 511) / 512;
    for (uint64_t s = 0; s < sectors && s < 64; ++s) {
        std::fill(sector.begin(), sector.end(), 0);
        size_t n = std::min<size_t>(512, size - s * 512);
        std::memcpy(sector.data(), data + s * 512, n);
        for (uint8_t previewOnly : {uint8_t(0), uint8_t(1)}) {
            FoundFileInfo info;
            uint8_t exact = 0;
            engine.MatchHeaderAndParse(sector.data(), n, info, qpath, s, &exact, previewOnly);
        }
    }
    MemoryCarveSink sink;
    engine.Sink = &sink;
    engine.CarveSectors(0, sectors + 1, qpath);
    return 0;
}
