// ASF under both variants (WMA and WMV).
#include "FuzzParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return RunOnInput(data, size, [](RawFileSys& fs, FoundFileInfo& info, const QString& path, ParseArgs& args) {
        for (int variant : {0, 1}) {
            args.Variant = variant;
            fs.GetAsfSize(info, path, 0, args);
        }
    });
}
