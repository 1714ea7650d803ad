/*
 * Sizes one input as PSD, TGA, INDD and PICT, at both sector sizes.
 */
#include "fuzz/formats_other/FuzzParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFamily(data, size,
               {&RawFileSys::GetPsdSize, &RawFileSys::GetTgaSize, &RawFileSys::GetInddSize, &RawFileSys::GetPictSize});
    return 0;
}
