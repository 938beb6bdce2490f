#pragma once
// Code page 932 as the tests know it, so that double-byte paths and texts
// are tested on every platform, whatever the code page in force.

#include "base/charset.h"

// Lead bytes 0x81 to 0x9F and 0xE0 to 0xFC.
CharSet CodePage932CharSet();
