/*
 * Runs the RM parser, then the RA parser, on one input.
 */
#include "FuzzMovies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzmovies::Run(data, size, {{&RawFileSys::GetRmSize, 0}, {&RawFileSys::GetRaSize, 0}});
}
