/*
 * Feeds one input to the MKV, MXF and VID parsers in turn.
 */
#include "FuzzMovies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzmovies::Run(data, size,
                           {{&RawFileSys::GetMkvSize, 0}, {&RawFileSys::GetMxfSize, 0}, {&RawFileSys::GetVidSize, 0}});
}
