#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "tools/formats/large_block.h"

#if defined(__SANITIZE_ADDRESS__)
#define TEST_BUILD_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_BUILD_HAS_ASAN 1
#endif
#endif

namespace {

#ifdef TEST_BUILD_HAS_ASAN
void WriteOnePast(const LargeBlock& memory) {
    volatile uint8_t* end = memory.bytes + memory.size;
    *end = 1;
}
#endif

// Heap-sized blocks and blocks of the sizes that are otherwise mapped on
// their own (from 4 MiB), up to a whole picture's worth: one byte past the
// end is caught at every size, not only where the heap would have served.
TEST(LargeBlock, WritePastTheEndIsReportedUnderAddressSanitizer) {
#ifndef TEST_BUILD_HAS_ASAN
    GTEST_SKIP() << "this build has no AddressSanitizer";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (size_t size :
         {size_t(16), (size_t(4) << 20) - 1, size_t(4) << 20, (size_t(48) << 20) + 3}) {
        SCOPED_TRACE(size);
        LargeBlock memory;
        ASSERT_TRUE(AllocateLargeBlock(&memory, size));
        EXPECT_DEATH(WriteOnePast(memory), "heap-buffer-overflow");
        FreeLargeBlock(&memory);
    }
#endif
}

} // namespace
