#include "bench_timing.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

double BenchNow(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static int CompareDoubles(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

double BenchMedian(double* values, int count) {
    qsort(values, (size_t)count, sizeof *values, CompareDoubles);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

uint8_t* BenchReadFile(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return NULL;
    fseek(file, 0, SEEK_END);
    const long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    uint8_t* data = length > 0 ? malloc((size_t)length) : NULL;
    if (data != NULL && fread(data, 1, (size_t)length, file) != (size_t)length) {
        free(data);
        data = NULL;
    }
    fclose(file);
    *size = (size_t)length;
    return data;
}

double BenchLibraryDecode(const uint8_t* data, size_t size, qmg_layout layout, uint32_t width,
                          uint32_t height, size_t stride) {
    qmg_info info = QMG_INFO_INIT;
    if (qmg_read_header(data, size, &info, NULL) != QMG_OK)
        return -1;
    const uint32_t rows = height != 0 ? height : info.height;
    const double start = BenchNow();
    uint8_t* pixels = malloc(stride * rows);
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = layout;
    options.width = width;
    options.height = height;
    const qmg_status status =
        pixels != NULL ? qmg_decode_memory(data, size, &options, pixels, (ptrdiff_t)stride, NULL)
                       : QMG_ERR_MEMORY;
    free(pixels);
    const double seconds = BenchNow() - start;
    return status == QMG_OK ? seconds : -1;
}
