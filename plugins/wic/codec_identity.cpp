#include "plugins/wic/codec_identity.h"

const WicPattern QmgWicPatterns[QmgWicPatternCount] = {
    {0, 4, {0x08, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}}, // depth 8
    {0, 4, {0x18, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}}, // depth 24
};

bool WicPatternMatches(const WicPattern& pattern, const uint8_t* bytes, size_t size) {
    if (size < pattern.position || size - pattern.position < pattern.length) {
        return false;
    }
    for (uint32_t i = 0; i < pattern.length; ++i) {
        if ((bytes[pattern.position + i] & pattern.mask[i]) != pattern.pattern[i]) {
            return false;
        }
    }
    return true;
}
