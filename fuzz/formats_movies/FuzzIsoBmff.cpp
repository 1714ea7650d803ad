/*
 * Runs GetMp4Size under variants 0 to 5, then the F4V, MQV and M4R parsers, on the same input. The
 * shared loop gives each call a fresh engine and info.
 */
#include "FuzzMovies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzmovies::Run(data, size,
                           {{&RawFileSys::GetMp4Size, 0},
                            {&RawFileSys::GetMp4Size, 1},
                            {&RawFileSys::GetMp4Size, 2},
                            {&RawFileSys::GetMp4Size, 3},
                            {&RawFileSys::GetMp4Size, 4},
                            {&RawFileSys::GetMp4Size, 5},
                            {&RawFileSys::GetF4vSize, 0},
                            {&RawFileSys::GetMqvSize, 0},
                            {&RawFileSys::GetM4rSize, 0}});
}
