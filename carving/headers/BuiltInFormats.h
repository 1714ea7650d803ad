#pragma once
// The number of built-in formats, counted from the rows of BuiltInFormats.inc.

#define KV_FORMAT(...) +1
constexpr int kBuiltInFormatCount = 0
#include "carving/headers/BuiltInFormats.inc"
    ;
#undef KV_FORMAT

static_assert(kBuiltInFormatCount <= 255, "a FormatId is one byte");
