// GIF, PNG and BMP.
#include "FuzzParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The three parsers run on one engine and one info, so a later one meets what an earlier one
    // left.
    return RunOnInput(data, size, [](RawFileSys& fs, FoundFileInfo& info, const QString& path, ParseArgs& args) {
        fs.GetGifSize(info, path, 0, args);
        fs.GetPngSize(info, path, 0, args);
        fs.GetBmpSize(info, path, 0, args);
    });
}
