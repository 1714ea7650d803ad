#include "carving/RawFileSys.h"

// Not recognised until this format family is built.
bool RawFileSys::GetMidiSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetAuSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetAmrSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetCafSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetDssSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetNraSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

bool RawFileSys::GetSndSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

