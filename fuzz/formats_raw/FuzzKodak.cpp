/*
 * Runs the preview-end parser under variant 0, then the RAW parser under variants 1 to 3.
 */
#include "FuzzRaw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRawParsers(data, size, {&RawFileSys::GetKodakPreviewEndSize});
    FuzzRawParsers(data, size, {&RawFileSys::GetKodakRawSize}, {1, 2, 3});
    return 0;
}
