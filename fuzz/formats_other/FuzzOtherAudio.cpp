/*
 * Sizes one input with seven audio parsers, MIDI through SND, first in 512-byte sectors and then
 * in 2048-byte ones.
 */
#include "fuzz/formats_other/FuzzParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFamily(data, size,
               {&RawFileSys::GetMidiSize, &RawFileSys::GetAuSize, &RawFileSys::GetAmrSize, &RawFileSys::GetCafSize,
                &RawFileSys::GetDssSize, &RawFileSys::GetNraSize, &RawFileSys::GetSndSize});
    return 0;
}
