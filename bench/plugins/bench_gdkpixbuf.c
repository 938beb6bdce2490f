/* The GdkPixbuf loader's speed against the library's own decode, through
 * gdk_pixbuf_new_from_file as GTK programs load a picture.
 *
 *   bench_gdkpixbuf time FILE RUNS   medians of RUNS loads, full and 256-pixel
 *   bench_gdkpixbuf peak FILE SIDE   one load reduced to fit SIDE x SIDE
 *
 * `time` first checks that the loader's picture is the library's. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "bench_timing.h"

static GdkPixbuf* Load(const char* path, int side) {
    GError* error = NULL;
    GdkPixbuf* pixbuf = side > 0 ? gdk_pixbuf_new_from_file_at_size(path, side, side, &error)
                                 : gdk_pixbuf_new_from_file(path, &error);
    if (pixbuf == NULL) {
        fprintf(stderr, "bench_gdkpixbuf: %s\n", error->message);
        g_error_free(error);
    }
    return pixbuf;
}

static int SameAsLibrary(GdkPixbuf* pixbuf, const uint8_t* data, size_t size) {
    const size_t stride = (size_t)gdk_pixbuf_get_rowstride(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    uint8_t* pixels = malloc(stride * (size_t)height);
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = QMG_LAYOUT_RGB;
    int same = pixels != NULL &&
               qmg_decode_memory(data, size, &options, pixels, (ptrdiff_t)stride, NULL) == QMG_OK;
    const size_t row_bytes = (size_t)gdk_pixbuf_get_width(pixbuf) * 3;
    const guchar* got = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; same && y < height; ++y)
        same = memcmp(got + (size_t)y * stride, pixels + (size_t)y * stride, row_bytes) == 0;
    free(pixels);
    return same;
}

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const char* path = argv[2];
    if (strcmp(argv[1], "peak") == 0) {
        GdkPixbuf* pixbuf = Load(path, atoi(argv[3]));
        if (pixbuf == NULL)
            return 1;
        printf("result_bytes %zu\n", gdk_pixbuf_get_byte_length(pixbuf));
        g_object_unref(pixbuf);
        return 0;
    }
    const int runs = atoi(argv[3]);
    size_t size = 0;
    uint8_t* data = BenchReadFile(path, &size);
    GdkPixbuf* first = Load(path, 0);
    if (data == NULL || first == NULL || !SameAsLibrary(first, data, size)) {
        fprintf(stderr, "bench_gdkpixbuf: the loader's picture is not the library's\n");
        return 1;
    }
    const size_t stride = (size_t)gdk_pixbuf_get_rowstride(first);
    g_object_unref(first);
    double* load = calloc((size_t)runs, sizeof *load);
    double* library = calloc((size_t)runs, sizeof *library);
    double* thumb = calloc((size_t)runs, sizeof *thumb);
    double* library_thumb = calloc((size_t)runs, sizeof *library_thumb);
    for (int i = 0; i < runs; ++i) {
        double start = BenchNow();
        GdkPixbuf* pixbuf = Load(path, 0);
        load[i] = BenchNow() - start;
        library[i] = BenchLibraryDecode(data, size, QMG_LAYOUT_RGB, 0, 0, stride);
        start = BenchNow();
        GdkPixbuf* small = Load(path, 256);
        thumb[i] = BenchNow() - start;
        if (pixbuf == NULL || small == NULL || library[i] < 0)
            return 1;
        library_thumb[i] = BenchLibraryDecode(
            data, size, QMG_LAYOUT_RGB, (uint32_t)gdk_pixbuf_get_width(small),
            (uint32_t)gdk_pixbuf_get_height(small), (size_t)gdk_pixbuf_get_rowstride(small));
        g_object_unref(pixbuf);
        g_object_unref(small);
    }
    printf("load_s %.6f\nlibrary_s %.6f\nthumb_s %.6f\nlibrary_thumb_s %.6f\n",
           BenchMedian(load, runs), BenchMedian(library, runs), BenchMedian(thumb, runs),
           BenchMedian(library_thumb, runs));
    free(load);
    free(library);
    free(thumb);
    free(library_thumb);
    free(data);
    return 0;
}
