/*
 * Defines the fuzz entry through the macro, running GetNrwSize under variant 0.
 */
#include "FuzzRaw.h"

KV_RAW_FUZZ_TARGET({&RawFileSys::GetNrwSize})
