#include "carving/RawFileSys.h"

// Not recognised until this format family is built.
bool RawFileSys::GetBmpSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetGifSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetPngSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

