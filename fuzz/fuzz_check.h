#pragma once
// What the fuzz targets share: a check that fails aborts with its reason,
// so that libFuzzer (or the replay) stops and keeps the input.

#include <cstdio>
#include <cstdlib>

inline void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// The checking code is left out of the coverage feedback: its branches
// would only steer the search towards the checks instead of the code tested.
#if defined(__clang__)
#define CHECKING_CODE __attribute__((no_sanitize("coverage")))
#else
#define CHECKING_CODE
#endif
