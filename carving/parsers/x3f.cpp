#include "carving/RawFileSys.h"

// Not recognised until this format family is built.
bool RawFileSys::GetX3fSize(FoundFileInfo& info, const QString&, uint64_t, const ParseArgs&)
{
    info.Clear();
    return false;
}

