/* qmg2ppm: a QMG picture to a binary PPM (P6) on standard output, decoded
 * a block of rows at a time, so that memory stays the same whatever the
 * picture's size.
 *
 *   cc examples/qmg2ppm.c $(pkg-config --cflags --libs qmg) -o qmg2ppm
 *   ./qmg2ppm picture.qmg > picture.ppm
 *
 * A file that the QMG viewer refuses (a short header, a bad depth, a cut
 * palette, a zero or oversized size) gets one line on standard error and
 * exit status 1; anything else is decoded as the viewer decodes it. */
#include <stdio.h>
#include <stdlib.h>

#include <qmg.h>

#define CHUNK_BYTES 65536     /* read from the file at a time */
#define BLOCK_BYTES (1 << 20) /* rows decoded at a time, at least one */

static int fail(const char* path, const char* why) {
    fprintf(stderr, "qmg2ppm: %s: %s\n", path, why);
    return 1;
}

/* The next chunk of the file, once the decoder has taken all of the last. */
static int refill(FILE* file, unsigned char* chunk, qmg_input* input) {
    input->data = chunk;
    input->size = fread(chunk, 1, CHUNK_BYTES, file);
    input->pos = 0;
    input->end = input->size < CHUNK_BYTES;
    return !ferror(file);
}

static int convert(const char* path, FILE* file, qmg_decoder* decoder, unsigned char* chunk) {
    qmg_input input = {NULL, 0, 0, 0};
    qmg_info info = QMG_INFO_INIT;
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    qmg_rows rows = {NULL, 0, 0, 0};
    qmg_status status;
    size_t row_bytes;
    uint32_t block_rows, done;

    while ((status = qmg_decoder_read_header(decoder, &input, &info)) == QMG_NEED_INPUT)
        if (!refill(file, chunk, &input))
            return fail(path, "read error");
    options.layout = QMG_LAYOUT_RGB;
    if (status == QMG_OK)
        status = qmg_decoder_start(decoder, &options);
    if (status != QMG_OK)
        return fail(path, qmg_strerror(status));

    row_bytes = (size_t)info.width * 3;
    block_rows = row_bytes < BLOCK_BYTES ? (uint32_t)(BLOCK_BYTES / row_bytes) : 1;
    if ((rows.data = malloc(row_bytes * block_rows)) == NULL)
        return fail(path, qmg_strerror(QMG_ERR_MEMORY));
    rows.stride = (ptrdiff_t)row_bytes;
    printf("P6\n%lu %lu\n255\n", (unsigned long)info.width, (unsigned long)info.height);
    for (done = 0; done < info.height; done += rows.rows) {
        rows.rows = info.height - done < block_rows ? info.height - done : block_rows;
        rows.pos = 0;
        while ((status = qmg_decoder_rows(decoder, &input, &rows)) == QMG_NEED_INPUT)
            if (!refill(file, chunk, &input))
                break;
        if (status != QMG_OK) {
            free(rows.data);
            return fail(path, status == QMG_NEED_INPUT ? "read error" : qmg_strerror(status));
        }
        if (fwrite(rows.data, row_bytes, rows.rows, stdout) != rows.rows)
            break;
    }
    free(rows.data);
    if (done < info.height || fflush(stdout) != 0)
        return fail("standard output", "write error");
    return 0;
}

int main(int argc, char** argv) {
    static unsigned char chunk[CHUNK_BYTES];
    FILE* file;
    qmg_decoder* decoder;
    int result;

    if (argc != 2) {
        fprintf(stderr, "usage: qmg2ppm FILE.QMG > FILE.PPM\n");
        return 2;
    }
    if ((file = fopen(argv[1], "rb")) == NULL)
        return fail(argv[1], "cannot open");
    if ((decoder = qmg_decoder_new()) == NULL) {
        fclose(file);
        return fail(argv[1], qmg_strerror(QMG_ERR_MEMORY));
    }
    result = convert(argv[1], file, decoder, chunk);
    qmg_decoder_free(decoder);
    fclose(file);
    return result;
}
