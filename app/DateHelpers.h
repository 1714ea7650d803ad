#pragma once
// The date helpers live with the scan's shared code, so every layer can use them.
#include "core/DateHelpers.h"
