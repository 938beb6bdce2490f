#include "view/scale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

struct ScaledCase {
    int32_t width, height, clientWidth, clientHeight;
    int32_t drawWidth, drawHeight;
};

// Where the double factor lies below the exact ratio, the side that fits
// exactly comes out one pixel short; the 64-bit product keeps that pixel
// off where a product rounded to double would not.
const ScaledCase ScaledCases[] = {
    {960, 720, 640, 480, 639, 479}, // 2/3 rounds down; in double 960 x F would round up to 640
    {641, 480, 640, 480, 640, 479},
    {700, 300, 640, 480, 639, 274},
    {600, 500, 640, 480, 575, 479},
    {480, 640, 640, 480, 360, 480},
    {320, 240, 640, 480, 640, 480}, // factor 2.0, exact
    {1, 1, 640, 480, 480, 480},
    {4, 4, 0, 480, 0, 0}, // zero client width: factor 0
    {4, 4, 640, 0, 0, 0},
    {3, 7, 1000, 1000, 428, 1000}, // 1000/7 lies above the exact ratio: no pixel lost
    {640, 481, 640, 480, 638, 480},
    {1920, 1080, 640, 480, 639, 359}, // 1/3 lies below
    {1000, 1000, 999, 999, 998, 998}, // 0.999 lies below
    {49, 49, 48, 48, 47, 47},
    // The exact product lies just below 4636, closer than half a unit of
    // the 64th bit: rounding to 64 bits reaches 4636, plain truncation of
    // the exact product would give 4635.
    {18185, 1, 4636, 1000, 4636, 0},
};

TEST(ScaledDrawSize, MatchesTheExtendedPrecisionProduct) {
    for (const ScaledCase& c : ScaledCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.clientWidth
                                        << "x" << c.clientHeight);
        DrawSize size = ScaledDrawSize(c.width, c.height, c.clientWidth, c.clientHeight);
        EXPECT_EQ(size.width, c.drawWidth);
        EXPECT_EQ(size.height, c.drawHeight);
    }
}

// An independent model: where long double is the x87 extended format, its
// product of an integer and a double is rounded to 64 bits exactly as
// ScaledLength rounds. Skipped where long double is no wider than double.
TEST(ScaledLength, AgreesWithX87Extended) {
    if (LDBL_MANT_DIG != 64) {
        GTEST_SKIP() << "long double has no 64-bit significand here";
    }
    for (int32_t length = 1; length < 2048; length += 7) {
        for (int32_t client = 1; client < 2048; client += 13) {
            double factor = static_cast<double>(client) / static_cast<double>(length);
            long double product = static_cast<long double>(length) * factor;
            ASSERT_EQ(ScaledLength(length, factor), static_cast<int32_t>(product))
                << length << " x " << client << "/" << length;
        }
    }
    // Large lengths, whose exact products need more than 64 bits.
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state;
    };
    for (int i = 0; i < 200000; ++i) {
        int32_t length = static_cast<int32_t>(next() % 400000u) + 1;
        int32_t client = static_cast<int32_t>(next() % (3u * static_cast<uint32_t>(length))) + 1;
        double factor = static_cast<double>(client) / static_cast<double>(length);
        long double product = static_cast<long double>(length) * factor;
        ASSERT_EQ(ScaledLength(length, factor), static_cast<int32_t>(product))
            << length << " x " << client << "/" << length;
    }
}

// The x87 reading of length x factor for any finite factor: the product
// rounded to 64 bits by the hardware, then truncated, beyond int32 saturated.
int32_t ExtendedProductTruncated(int32_t length, double factor) {
    long double product = static_cast<long double>(length) * factor;
    if (product >= 2147483648.0L) {
        return INT32_MAX;
    }
    if (product <= -2147483649.0L) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(product);
}

// Every sign, every exponent that can reach a pixel or saturate, subnormal
// factors and lengths across the int32 range, against the same model.
TEST(ScaledLength, AgreesWithX87ExtendedForAnyFiniteFactor) {
    if (LDBL_MANT_DIG != 64) {
        GTEST_SKIP() << "long double has no 64-bit significand here";
    }
    uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 400000; ++i) {
        uint64_t bits = next();
        uint64_t exponentField;
        switch (i % 4) {
        case 0: // a pixel count comes out: factors from 2^-70 to 2^40
            exponentField = 1023 - 70 + next() % 110;
            break;
        case 1: // subnormal
            exponentField = 0;
            break;
        case 2: // any finite exponent
            exponentField = next() % 0x7FF;
            break;
        default: // near 1, where the lengths of pictures meet client sizes
            exponentField = 1023 - 12 + next() % 24;
            break;
        }
        bits = (bits & 0x800FFFFFFFFFFFFFu) | exponentField << 52;
        double factor;
        std::memcpy(&factor, &bits, sizeof factor);
        uint64_t raw = next();
        int32_t length;
        switch (i % 3) {
        case 0:
            length = static_cast<int32_t>(static_cast<uint32_t>(raw));
            break;
        case 1:
            length = static_cast<int32_t>(raw % 8192) - 4096;
            break;
        default:
            length = static_cast<int32_t>(static_cast<uint32_t>(raw) >> (raw >> 59));
            break;
        }
        ASSERT_EQ(ScaledLength(length, factor), ExtendedProductTruncated(length, factor))
            << length << " x " << std::hexfloat << factor;
    }
}

// Beyond 2^11 the product needs more than 64 bits and its rounding shows.
struct LengthCase {
    int32_t length;
    double factor;
    int32_t expected;
};

const LengthCase LengthCases[] = {
    {0, 0.5, 0},
    {5, 0.0, 0},
    {7, 1.0, 7},
    {7, 0.5, 3},
    {-7, 0.5, -3}, // truncated toward zero
    {7, -0.5, -3},
    {INT32_MAX, 1.0, INT32_MAX},
    {INT32_MAX, 0.5, 1073741823},
    {2, 1.5e9, INT32_MAX}, // beyond the range: saturates
    {-2, 1.5e9, INT32_MIN},
    {INT32_MIN, 1.0, INT32_MIN},
    {3, std::nextafter(1.0, 0.0), 2}, // 3 - 3 x 2^-53 needs 64+ bits: stays below 3
    {1 << 30, std::nextafter(1.0, 0.0), (1 << 30) - 1},
    // 84 significant bits; the part below 64 bits is small, but the deficit
    // of 2^-22 lies well inside them: one pixel short.
    {INT32_MAX, std::nextafter(1.0, 0.0), INT32_MAX - 1},
    // The exact product is 2^30 - 2^-38: its 64 leading bits are all ones
    // and the rest rounds them up, a carry out of 64 bits to exactly 2^30.
    {1048584, std::ldexp(9007130535788540.0, -43), 1 << 30},
    {5, 4.9406564584124654e-324, 0}, // a subnormal factor
    {5, INFINITY, INT32_MAX},
    {-5, INFINITY, INT32_MIN},
    {0, INFINITY, INT32_MAX}, // an infinite factor saturates whatever the length
    {0, -INFINITY, INT32_MIN},
    {5, NAN, 0},
    {INT32_MIN, -1.0, INT32_MAX}, // 2^31 saturates
    {INT32_MIN, 0.5, -1073741824},
    {1, 2147483647.0, INT32_MAX},
    {-1, 2147483648.0, INT32_MIN}, // exactly -2^31 fits
    {1, 2147483648.0, INT32_MAX},
    {3, -0.0, 0},
};

TEST(ScaledLength, RoundsTo64BitsThenTruncates) {
    for (const LengthCase& c : LengthCases) {
        SCOPED_TRACE(testing::Message() << c.length << " x " << c.factor);
        EXPECT_EQ(ScaledLength(c.length, c.factor), c.expected);
    }
}

struct PlanCase {
    const char* what;
    int32_t mode, width, height, clientWidth, clientHeight, lastWidth, lastHeight;
    bool scaled, fillFirst;
    int32_t drawWidth, drawHeight;
};

const PlanCase PlanCases[] = {
    {"first unscaled drawing fills: -1 is the largest unsigned", NoScaling, 320, 240, 640, 480, -1,
     -1, false, true, 320, 240},
    {"first scaled drawing never fills: -1 is below every size", AlwaysScale, 320, 240, 640, 480,
     -1, -1, true, false, 640, 480},
    {"picture the size of the client area", ShrinkIfLarger, 640, 480, 640, 480, 640, 480, false,
     false, 640, 480},
    {"one column too wide", ShrinkIfLarger, 641, 480, 640, 480, 640, 480, true, true, 640, 479},
    {"one row too high", ShrinkIfLarger, 640, 481, 640, 480, -1, -1, true, false, 638, 480},
    {"small picture, shrink mode leaves it", ShrinkIfLarger, 100, 100, 640, 480, 100, 100, false,
     false, 100, 100},
    {"factor exactly 1.0 draws at the own size", AlwaysScale, 640, 400, 640, 480, 640, 400, false,
     false, 640, 400},
    {"same size again: no fill", AlwaysScale, 960, 720, 640, 480, 639, 479, true, false, 639, 479},
    {"wider but lower than the last: fill", NoScaling, 700, 200, 640, 480, 640, 480, false, true,
     700, 200},
    {"larger in both: no fill", NoScaling, 800, 600, 640, 480, 640, 480, false, false, 800, 600},
    {"no scaling beyond the client area keeps the full size", NoScaling, 2000, 1500, 640, 480, 100,
     100, false, false, 2000, 1500},
    {"scaled after a large unscaled one fills", ShrinkIfLarger, 2000, 1500, 640, 480, 2000, 1500,
     true, true, 640, 480},
    {"zero client width: nothing drawn, last size 0 x 0", AlwaysScale, 320, 240, 0, 480, 320, 240,
     true, true, 0, 0},
    {"zero client, shrink mode: unsigned compare sees the picture as larger", ShrinkIfLarger, 320,
     240, 640, 0, -1, -1, true, false, 0, 0},
    {"after a zero-size drawing nothing fills", AlwaysScale, 320, 240, 0, 0, 0, 0, true, false, 0,
     0},
    {"unknown mode draws at the own size", 7, 320, 240, 640, 480, 320, 240, false, false, 320, 240},
};

TEST(PlanDrawing, ChoosesPathSizeAndFill) {
    for (const PlanCase& c : PlanCases) {
        SCOPED_TRACE(c.what);
        DrawPlan plan = PlanDrawing(c.mode, c.width, c.height, c.clientWidth, c.clientHeight,
                                    c.lastWidth, c.lastHeight);
        EXPECT_EQ(plan.scaled, c.scaled);
        EXPECT_EQ(plan.fillFirst, c.fillFirst);
        EXPECT_EQ(plan.size.width, c.drawWidth);
        EXPECT_EQ(plan.size.height, c.drawHeight);
    }
}

struct CopyCase {
    const char* what;
    int32_t width, height, maxClientWidth, maxClientHeight;
    bool fits;
};

// Against Wine's limit of 2^31 - 1 bytes for the 32-bit copy of a stretched
// source, with the largest client area of a 1280 x 1024 screen.
const CopyCase CopyCases[] = {
    {"23168 square: 2,147,024,896 bytes", 23168, 23168, 1292, 1036, true},
    {"23172 square: 2,147,766,336 bytes", 23172, 23172, 1292, 1036, false},
    {"a copy of exactly 2^31 bytes", 262144, 2048, 1292, 1036, false},
    {"2^31 - 64 bytes, the largest copy below 2^31", 4, 134217724, 1292, 1036, true},
    {"drawn 0 wide at any client size: nothing is copied", 4, 536870908, 1292, 1036, true},
    {"drawn 1 pixel wide in the largest client area", 1024, 1048576, 1292, 1036, false},
    {"drawn 0 pixels wide in a client area 1000 high", 1024, 1048576, 1292, 1000, true},
    {"wide: drawn 0 pixels high", 1048576, 1024, 1000, 1036, true},
    {"wide: drawn 1 pixel high", 1048576, 1024, 1036, 1036, false},
    {"the largest square the format allows at 8 bits", 46340, 46340, 1292, 1036, false},
};

TEST(StretchCopyFits, RefusesOnlyCopiesBeyondTheLimitThatADrawingReads) {
    for (const CopyCase& c : CopyCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StretchCopyFits(c.width, c.height, c.maxClientWidth, c.maxClientHeight,
                                  WineStretchCopyLimit),
                  c.fits);
    }
}

} // namespace
