// MP3 with and without a leading ID3v2 tag, and the trailing tags.
#include "FuzzParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return RunOnInput(data, size, [](RawFileSys& fs, FoundFileInfo& info, const QString& path, ParseArgs& args) {
        fs.GetMp3Size(info, path, 0, args);
        fs.GetMp3FramesSize(info, path, 0, args);
    });
}
