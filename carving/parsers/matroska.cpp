#include "carving/RawFileSys.h"

// Not recognised until this format family is built.
bool RawFileSys::GetMkvSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetMxfSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetVidSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

