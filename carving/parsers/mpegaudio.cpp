#include "carving/RawFileSys.h"

// Not recognised until this format family is built.
bool RawFileSys::GetMp3Size(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetMp3FramesSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

