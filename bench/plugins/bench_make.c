/* Makes the benchmark's pictures with libqmg's encoder, a block of rows at
 * a time, so that a picture of any size needs memory of one block.
 *
 *   bench_make OUT DEPTH WIDTH HEIGHT KIND
 *
 * KIND "busy": runs of 1 to 16 pixels of changing colours, as a detailed
 * picture has; "flat": runs of 128 pixels, as a large plain picture has. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libqmg/qmg.h"

#define BLOCK_ROWS 16

static uint32_t Next(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

static void FillRows(uint8_t* rows, uint32_t width, uint32_t count, int depth, int busy,
                     uint32_t first_row, uint32_t* state) {
    const size_t pixel = depth == 8 ? 1 : 3;
    for (uint32_t y = 0; y < count; ++y) {
        uint8_t* row = rows + (size_t)y * width * pixel;
        uint32_t x = 0;
        while (x < width) {
            uint32_t run = busy ? 1 + Next(state) % 16 : 128;
            if (run > width - x)
                run = width - x;
            uint8_t value[3];
            if (busy) {
                const uint32_t random = Next(state);
                memcpy(value, &random, 3);
            } else {
                value[0] = (uint8_t)(x / 128 * 7);
                value[1] = (uint8_t)((first_row + y) / 128 * 5);
                value[2] = (uint8_t)(value[0] ^ value[1]);
            }
            for (uint32_t i = 0; i < run; ++i)
                memcpy(row + (size_t)(x + i) * pixel, value, pixel);
            x += run;
        }
    }
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: bench_make OUT DEPTH WIDTH HEIGHT busy|flat\n");
        return 2;
    }
    const int depth = atoi(argv[2]);
    const uint32_t width = (uint32_t)strtoul(argv[3], NULL, 10);
    const uint32_t height = (uint32_t)strtoul(argv[4], NULL, 10);
    const int busy = strcmp(argv[5], "busy") == 0;
    uint8_t palette[QMG_PALETTE_SIZE];
    uint32_t state = 12345;
    for (size_t i = 0; i < sizeof palette; ++i)
        palette[i] = (uint8_t)Next(&state);
    qmg_encoder* encoder = NULL;
    qmg_status status = qmg_encoder_new(width, height, depth, palette, &encoder);
    if (status != QMG_OK) {
        fprintf(stderr, "bench_make: %s\n", qmg_strerror(status));
        return 1;
    }
    FILE* out = fopen(argv[1], "wb");
    const size_t pixel = depth == 8 ? 1 : 3;
    uint8_t* rows = malloc((size_t)width * pixel * BLOCK_ROWS);
    const size_t bound = qmg_encode_bound(encoder, BLOCK_ROWS) + 4;
    uint8_t* records = malloc(bound);
    int ok = out != NULL && rows != NULL && records != NULL;
    uint8_t head[QMG_HEADER_SIZE + QMG_PALETTE_SIZE];
    const size_t head_size = qmg_encoder_header(encoder, head);
    ok = ok && fwrite(head, 1, head_size, out) == head_size;
    for (uint32_t y = 0; ok && y < height; y += BLOCK_ROWS) {
        const uint32_t count = height - y < BLOCK_ROWS ? height - y : BLOCK_ROWS;
        size_t written = 0;
        FillRows(rows, width, count, depth, busy, y, &state);
        ok = qmg_encoder_rows(encoder, rows, (ptrdiff_t)(width * pixel), count, records,
                              &written) == QMG_OK &&
             fwrite(records, 1, written, out) == written;
    }
    size_t written = 0;
    ok = ok && qmg_encoder_finish(encoder, records, &written) == QMG_OK &&
         fwrite(records, 1, written, out) == written;
    if (out != NULL && fclose(out) != 0)
        ok = 0;
    free(rows);
    free(records);
    qmg_encoder_free(encoder);
    if (!ok)
        fprintf(stderr, "bench_make: could not write %s\n", argv[1]);
    return ok ? 0 : 1;
}
