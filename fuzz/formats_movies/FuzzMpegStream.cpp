/*
 * Feeds one input to the MPEG, VOB, MTS, TOD and MOI parsers, each with variant 0 and an engine of
 * its own.
 */
#include "FuzzMovies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzmovies::Run(data, size,
                           {{&RawFileSys::GetMpegSize, 0},
                            {&RawFileSys::GetVobSize, 0},
                            {&RawFileSys::GetMtsSize, 0},
                            {&RawFileSys::GetTodSize, 0},
                            {&RawFileSys::GetMoiSize, 0}});
}
