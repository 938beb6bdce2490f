#include "base/charset.h"

// Names on Linux are plain bytes.
const CharSet& ProgramCharSet() {
    static const CharSet charSet = SingleByteCharSet();
    return charSet;
}
