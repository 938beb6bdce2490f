/* What the plugin benchmarks share: a clock, the median of repeated runs,
 * and the library's own decode of a file held in memory, the yardstick. */
#ifndef QMG_BENCH_TIMING_H
#define QMG_BENCH_TIMING_H

#include <stddef.h>
#include <stdint.h>

#include "libqmg/qmg.h"

#ifdef __cplusplus
extern "C" {
#endif

double BenchNow(void);                         /* seconds, monotonic */
double BenchMedian(double* values, int count); /* sorts values */

/* The whole file, in memory that the caller frees; null on failure. */
uint8_t* BenchReadFile(const char* path, size_t* size);

/* The library decoding `data` into fresh memory of `stride` bytes a row in
 * `layout` (malloc'd, touched, freed each time), at width x height (0 x 0:
 * the picture's own size): seconds, or -1 on a failure. */
double BenchLibraryDecode(const uint8_t* data, size_t size, qmg_layout layout, uint32_t width,
                          uint32_t height, size_t stride);

#ifdef __cplusplus
}
#endif

#endif
