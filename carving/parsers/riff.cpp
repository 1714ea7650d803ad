#include "carving/RawFileSys.h"

// Not recognised until this format family is built.
bool RawFileSys::GetWavSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetAviSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetDivxSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetAcdSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetAt3Size(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetSviSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

