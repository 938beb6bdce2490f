#include "view/scale.h"

#include <cstring>

#include "app/shared_state.h"

int32_t LastDrawnWidth = -1;
int32_t LastDrawnHeight = -1;

double ScaleFactor(int32_t width, int32_t height, int32_t clientWidth, int32_t clientHeight) {
    if (width <= 0 || height <= 0) {
        return 0.0; // no picture has such a size; keeps the quotients finite
    }
    double factorX = static_cast<double>(clientWidth) / static_cast<double>(width);
    double factorY = static_cast<double>(clientHeight) / static_cast<double>(height);
    return factorY < factorX ? factorY : factorX;
}

namespace {

int BitLength(uint64_t value) {
    int length = 0;
    while (value != 0) {
        ++length;
        value >>= 1;
    }
    return length;
}

int32_t Saturated(bool negative) {
    return negative ? INT32_MIN : INT32_MAX;
}

} // namespace

int32_t ScaledLength(int32_t length, double factor) {
    uint64_t bits;
    std::memcpy(&bits, &factor, sizeof bits);
    bool negative = ((bits >> 63) != 0) != (length < 0);
    int exponentField = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (exponentField == 0x7FF) {
        return fraction != 0 ? 0 : Saturated(negative); // NaN draws nothing; infinity saturates
    }

    // factor = significand x 2^exponent, the significand below 2^53.
    uint64_t significand;
    int exponent;
    if (exponentField == 0) {
        significand = fraction;
        exponent = -1074;
    } else {
        significand = fraction | (uint64_t{1} << 52);
        exponent = exponentField - 1075;
    }
    uint64_t magnitude = length < 0
                             ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(length))
                             : static_cast<uint64_t>(length);
    if (magnitude == 0 || significand == 0) {
        return 0;
    }

    // The exact product, at most 32 + 53 bits, as high:low 64-bit halves.
    // Each partial product stays below 2^64: 2^32 x 2^32 and 2^32 x 2^21.
    uint64_t lowPart = magnitude * (significand & 0xFFFFFFFFu);
    uint64_t highPart = magnitude * (significand >> 32);
    uint64_t low = lowPart + (highPart << 32);
    uint64_t high = (highPart >> 32) + (low < lowPart ? 1 : 0);

    // Round to 64 significant bits, nearest, ties to even.
    uint64_t rounded = low;
    int dropped = BitLength(high);
    if (dropped > 0) {
        rounded = (low >> dropped) | (high << (64 - dropped));
        uint64_t rest = low & ((uint64_t{1} << dropped) - 1);
        uint64_t half = uint64_t{1} << (dropped - 1);
        if (rest > half || (rest == half && (rounded & 1) != 0)) {
            ++rounded;
            if (rounded == 0) { // carried out of 64 bits: exactly 2^64
                rounded = uint64_t{1} << 63;
                ++dropped;
            }
        }
        exponent += dropped;
    }

    // Truncate rounded x 2^exponent toward zero.
    uint64_t whole;
    if (exponent >= 0) {
        if (exponent >= 32 || rounded > (uint64_t{INT32_MAX} + (negative ? 1 : 0)) >> exponent) {
            return Saturated(negative);
        }
        whole = rounded << exponent;
    } else {
        whole = exponent <= -64 ? 0 : rounded >> -exponent;
    }
    if (whole > uint64_t{INT32_MAX} + (negative ? 1 : 0)) {
        return Saturated(negative);
    }
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(whole))
                    : static_cast<int32_t>(whole);
}

DrawSize ScaledDrawSize(int32_t width, int32_t height, int32_t clientWidth, int32_t clientHeight) {
    double factor = ScaleFactor(width, height, clientWidth, clientHeight);
    return {ScaledLength(width, factor), ScaledLength(height, factor)};
}

DrawPlan PlanDrawing(int32_t displayMode, int32_t width, int32_t height, int32_t clientWidth,
                     int32_t clientHeight, int32_t lastWidth, int32_t lastHeight) {
    bool scaled;
    switch (displayMode) {
    case ShrinkIfLarger:
        scaled = static_cast<uint32_t>(width) > static_cast<uint32_t>(clientWidth) ||
                 static_cast<uint32_t>(height) > static_cast<uint32_t>(clientHeight);
        break;
    case AlwaysScale:
        scaled = true;
        break;
    default:
        scaled = false;
        break;
    }

    DrawPlan plan;
    if (scaled && ScaleFactor(width, height, clientWidth, clientHeight) != 1.0) {
        plan.scaled = true;
        plan.size = ScaledDrawSize(width, height, clientWidth, clientHeight);
        plan.fillFirst = plan.size.width < lastWidth || plan.size.height < lastHeight;
    } else {
        plan.scaled = false;
        plan.size = {width, height};
        plan.fillFirst = static_cast<uint32_t>(width) < static_cast<uint32_t>(lastWidth) ||
                         static_cast<uint32_t>(height) < static_cast<uint32_t>(lastHeight);
    }
    return plan;
}

bool StretchCopyFits(int32_t width, int32_t height, int32_t maxClientWidth, int32_t maxClientHeight,
                     int64_t copyLimit) {
    // Both sides are below 2^31, so the product stays below 2^64.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 <=
        static_cast<uint64_t>(copyLimit)) {
        return true;
    }
    // A larger client area never draws smaller, so the largest one decides.
    DrawSize largest = ScaledDrawSize(width, height, maxClientWidth, maxClientHeight);
    return largest.width <= 0 || largest.height <= 0;
}
