#include "tests/support/code_page_932.h"

CharSet CodePage932CharSet() {
    CharSet charSet = {};
    charSet.kind = DoubleByteChars;
    for (int byte = 0x81; byte <= 0x9F; ++byte)
        charSet.leadByte[byte] = true;
    for (int byte = 0xE0; byte <= 0xFC; ++byte)
        charSet.leadByte[byte] = true;
    return charSet;
}
