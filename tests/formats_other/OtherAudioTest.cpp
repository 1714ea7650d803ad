#include "tests/formats_other/FormatFixture.h"
