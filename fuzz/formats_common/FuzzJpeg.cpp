// JPEG: marker walk, EXIF block, Photoshop previews, end-of-image search.
#include "FuzzParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return RunOnInput(data, size, [](RawFileSys& fs, FoundFileInfo& info, const QString& path, ParseArgs& args) {
        fs.GetJpegSize(info, path, 0, args);
    });
}
