// WAV, AT3, ACD, AVI, DivX and SVI.
#include "FuzzParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The six parsers share one engine and one info with no reset between them, so their order
    // decides the state a later one starts from.
    return RunOnInput(data, size, [](RawFileSys& fs, FoundFileInfo& info, const QString& path, ParseArgs& args) {
        fs.GetWavSize(info, path, 0, args);
        fs.GetAt3Size(info, path, 0, args);
        fs.GetAcdSize(info, path, 0, args);
        fs.GetAviSize(info, path, 0, args);
        fs.GetDivxSize(info, path, 0, args);
        fs.GetSviSize(info, path, 0, args);
    });
}
