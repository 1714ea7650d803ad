#include "carving/RawFileSys.h"

// Not recognised until this format family is built.
bool RawFileSys::GetMpegSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetMtsSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetMoiSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetVobSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetTodSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

