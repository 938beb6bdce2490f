#include "view/scale.h"

#include <cstring>

int32_t DisplayMode = ShrinkIfLarger;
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

// A double taken apart: finite ones as significand x 2^exponent.
struct SplitDouble {
    bool negative;
    bool notANumber;
    bool infinite;
    uint64_t significand; // below 2^53; 0 for a zero
    int exponent;
};

SplitDouble SplitFactor(double factor) {
    uint64_t bits;
    std::memcpy(&bits, &factor, sizeof bits);
    const int exponentField = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    SplitDouble split = {};
    split.negative = (bits >> 63) != 0;
    if (exponentField == 0x7FF) {
        split.notANumber = fraction != 0;
        split.infinite = fraction == 0;
    } else if (exponentField == 0) { // subnormal: no implicit leading bit
        split.significand = fraction;
        split.exponent = -1074;
    } else {
        split.significand = fraction | (uint64_t{1} << 52);
        split.exponent = exponentField - 1075;
    }
    return split;
}

uint64_t Magnitude(int32_t length) {
    // Through int64, so that INT32_MIN has a magnitude too.
    return length < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(length))
                      : static_cast<uint64_t>(length);
}

// An unsigned number of up to 128 bits as high:low 64-bit halves.
struct WideProduct {
    uint64_t high;
    uint64_t low;
};

// magnitude (at most 2^31) x significand (below 2^53), exact: at most 85
// bits. Each partial product stays below 2^64: 2^32 x 2^32 and 2^32 x 2^21.
WideProduct ExactProduct(uint64_t magnitude, uint64_t significand) {
    const uint64_t lowPart = magnitude * (significand & 0xFFFFFFFFu);
    const uint64_t highPart = magnitude * (significand >> 32);
    WideProduct product;
    product.low = lowPart + (highPart << 32);
    product.high = (highPart >> 32) + (product.low < lowPart ? 1 : 0);
    return product;
}

int BitLength(uint64_t value) {
    int length = 0;
    while (value != 0) {
        ++length;
        value >>= 1;
    }
    return length;
}

// A number of at most 64 significant bits, times 2^exponent.
struct ExtendedValue {
    uint64_t significand;
    int exponent;
};

// product x 2^exponent rounded to 64 significant bits, to nearest, ties to
// even: what the x87 extended format holds of it.
ExtendedValue RoundTo64Bits(WideProduct product, int exponent) {
    const int dropped = BitLength(product.high); // at most 21
    if (dropped == 0) {
        return {product.low, exponent};
    }
    uint64_t rounded = (product.low >> dropped) | (product.high << (64 - dropped));
    const uint64_t rest = product.low & ((uint64_t{1} << dropped) - 1);
    const uint64_t half = uint64_t{1} << (dropped - 1);
    if (rest > half || (rest == half && (rounded & 1) != 0)) {
        ++rounded;
        if (rounded == 0) { // carried out of 64 bits: exactly 2^64
            return {uint64_t{1} << 63, exponent + dropped + 1};
        }
    }
    return {rounded, exponent + dropped};
}

int32_t Saturated(bool negative) {
    return negative ? INT32_MIN : INT32_MAX;
}

// value truncated toward zero and given its sign; beyond the int32 range it
// saturates.
int32_t TruncatedInt32(ExtendedValue value, bool negative) {
    // -2^31 fits, +2^31 does not.
    const uint64_t largest = uint64_t{INT32_MAX} + (negative ? 1 : 0);
    uint64_t whole;
    if (value.exponent >= 0) {
        if (value.exponent >= 32 || value.significand > largest >> value.exponent) {
            return Saturated(negative);
        }
        whole = value.significand << value.exponent;
    } else {
        whole = value.exponent <= -64 ? 0 : value.significand >> -value.exponent;
        if (whole > largest) {
            return Saturated(negative);
        }
    }
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(whole))
                    : static_cast<int32_t>(whole);
}

} // namespace

int32_t ScaledLength(int32_t length, double factor) {
    const SplitDouble split = SplitFactor(factor);
    const bool negative = split.negative != (length < 0);
    if (split.notANumber) {
        return 0; // draws nothing
    }
    if (split.infinite) {
        return Saturated(negative); // whatever the length, zero included
    }
    const uint64_t magnitude = Magnitude(length);
    if (magnitude == 0 || split.significand == 0) {
        return 0;
    }
    const WideProduct product = ExactProduct(magnitude, split.significand);
    return TruncatedInt32(RoundTo64Bits(product, split.exponent), negative);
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
