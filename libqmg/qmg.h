/* libqmg: reading and writing QMG pictures.
 *
 * QMG is a run-length-encoded picture format:
 *
 *   offset  size  field
 *   0       1     depth: bits per pixel, 8 or 24; the only identification
 *   1       3     ignored
 *   4       4     width / 4, little-endian
 *   8       4     height / 4, little-endian
 *   12      1024  palette, depth 8 only: 256 x (blue, green, red, ignored)
 *   12 or 1036 .. end of file: run records
 *
 *   depth 8 record, 2 bytes:  palette index, count
 *   depth 24 record, 4 bytes: blue, green, red, count
 *
 * A record stands for `count` (0..255) pixels of its value. Runs fill the
 * picture top row first, each row left to right, and go on across row ends.
 *
 * What the library does with files outside those rules is what the QMG
 * viewer does: a file shorter than its header, a depth other than 8 or 24,
 * a side of zero or a picture too large is refused; otherwise as much as
 * the records cover is decoded (whole records only, runs cut at the last
 * pixel), and pixels that no run reaches are index 0 at depth 8 (palette
 * entry 0 in a colour layout) and black at depth 24.
 *
 * The library holds no global state, allocates only in qmg_decoder_new,
 * qmg_decoder_start (the working rows of a reduced size) and qmg_encoder_new,
 * and never reads or writes files: the caller moves bytes.
 * Every function may be called from any thread; one decoder or encoder is
 * used by one thread at a time.
 */
#ifndef QMG_H
#define QMG_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(QMG_STATIC)
#if defined(QMG_BUILDING)
#define QMG_API __declspec(dllexport)
#else
#define QMG_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(QMG_BUILDING)
#define QMG_API __attribute__((visibility("default")))
#else
#define QMG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QMG_VERSION_MAJOR 1
#define QMG_VERSION_MINOR 0
#define QMG_VERSION_PATCH 0

/* The version of the library that is running, as "1.0.0". */
QMG_API const char* qmg_version(void);

/* Header sizes: 12 bytes at depth 24, 12 + 1024 at depth 8. */
#define QMG_HEADER_SIZE 12
#define QMG_PALETTE_SIZE 1024

/* One code per outcome. 0 is success; QMG_NEED_INPUT asks for more bytes
 * and is not a failure; every other code is a failure and has its text. */
typedef enum qmg_status {
    QMG_OK = 0,
    QMG_NEED_INPUT = 1,       /* give more bytes (or mark the input's end) */
    QMG_ERR_HEADER_SIZE = 2,  /* fewer than 12 bytes: "header size error" */
    QMG_ERR_HEADER_ID = 3,    /* depth neither 8 nor 24: "header ID error" */
    QMG_ERR_PALETTE_SIZE = 4, /* depth 8, fewer than 1036 bytes: "palette size error" */
    QMG_ERR_IMAGE_SIZE = 5,   /* a side of zero, or too large: "image size error" */
    QMG_ERR_LIMIT = 6,        /* larger than the caller's limit: "image size limit error" */
    QMG_ERR_ARGUMENT = 7,     /* a null pointer, a bad layout, size or stride */
    QMG_ERR_STATE = 8,        /* a call out of order (rows before the header) */
    QMG_ERR_MEMORY = 9,       /* no memory in qmg_*_new or qmg_decoder_start */
    QMG_ERR_ENCODE_SIZE = 10  /* encoder: a side that is zero or not a multiple of 4 */
} qmg_status;

/* The text of a status, as the QMG viewer's error box shows it ("header ID
 * error"); "ok" for QMG_OK. Never null; a static string. */
QMG_API const char* qmg_strerror(qmg_status status);

/* Pixel layouts of decoded rows. INDEX is one palette index a pixel and
 * serves depth 8 at full size only; the others are colours, 3 or 4 bytes a
 * pixel, alpha always 255. */
typedef enum qmg_layout {
    QMG_LAYOUT_INDEX = 0,
    QMG_LAYOUT_BGR = 1,
    QMG_LAYOUT_RGB = 2,
    QMG_LAYOUT_BGRA = 3,
    QMG_LAYOUT_RGBA = 4
} qmg_layout;

/* Bytes a pixel of `layout`: 1, 3 or 4; 0 for an unknown layout. */
QMG_API int qmg_layout_bytes(qmg_layout layout);

/* What the header says. Set struct_size to sizeof(qmg_info) before a call
 * that fills it (QMG_INFO_INIT does); fields past the caller's size are not
 * written, so that the struct can grow. */
typedef struct qmg_info {
    size_t struct_size;
    int depth;            /* 8 or 24 */
    uint32_t width;       /* pixels, a multiple of 4 */
    uint32_t height;      /* pixels, a multiple of 4 */
    size_t header_size;   /* 1036 at depth 8, 12 at depth 24: where the records begin */
    uint64_t pixel_bytes; /* width x height x depth / 8 */
} qmg_info;
/* clang-format off */
#define QMG_INFO_INIT {sizeof(qmg_info), 0, 0, 0, 0, 0}
/* clang-format on */

/* Reads and checks a header from the first `size` bytes of a file. The
 * checks run in the viewer's order: length of the header, depth, length of
 * the palette, sides. With too few bytes it returns QMG_ERR_HEADER_SIZE or
 * QMG_ERR_PALETTE_SIZE and sets *needed (when not null) to the bytes that
 * would let it go on (12 or 1036): a caller still reading asks for them, a
 * caller at the end of the file reports the status. On QMG_OK *info is
 * filled and *needed is info->header_size; after another failure *needed is
 * the length of the header as far as it was read (12 or 1036).
 * QMG_ERR_ARGUMENT for a null info, a struct_size below that of version
 * 1.0, or null data with a nonzero size. */
QMG_API qmg_status qmg_read_header(const void* data, size_t size, qmg_info* info, size_t* needed);

/* Bytes in and out, as a call consumed or produced them: a call starts at
 * `pos` and moves it on. */
typedef struct qmg_input {
    const void* data;
    size_t size;
    size_t pos;
    int end; /* nonzero: no bytes follow these; the file ends at data + size */
} qmg_input;

/* Rows of decoded pixels in the caller's memory: `rows` rows, each `stride`
 * bytes from the last (negative for bottom-up storage: then `data` is the
 * top row), written from row `pos` on. */
typedef struct qmg_rows {
    void* data;
    ptrdiff_t stride;
    uint32_t rows;
    uint32_t pos;
} qmg_rows;

/* ----- decoding ----- */

typedef struct qmg_decoder qmg_decoder;

/* A new decoder, or null without memory. Free it with qmg_decoder_free. */
QMG_API qmg_decoder* qmg_decoder_new(void);
QMG_API void qmg_decoder_free(qmg_decoder* decoder); /* null is ignored */

/* Refuses pictures of more than `max_pixels` pixels (width x height) with
 * QMG_ERR_LIMIT; 0 (the default) sets no limit beyond the format's own.
 * Call before the header is read. */
QMG_API qmg_status qmg_decoder_set_limit(qmg_decoder* decoder, uint64_t max_pixels);

/* Reads the header (and palette) from `input`, buffering what a call cuts.
 * QMG_NEED_INPUT: every byte was taken, give more; at the input's end a
 * short header is its failure instead. QMG_OK: *info is filled and
 * input->pos stands at the first record. A failure is final. */
QMG_API qmg_status qmg_decoder_read_header(qmg_decoder* decoder, qmg_input* input, qmg_info* info);

/* The palette at depth 8, once the header is read: 256 entries in `layout`
 * (BGR or RGB: 768 bytes; BGRA or RGBA: 1024 bytes, alpha 255; INDEX: the
 * 1024 bytes as the file holds them, blue, green, red and the fourth byte,
 * for writers that keep that byte, as a BMP colour table does).
 * QMG_ERR_STATE at depth 24 or before the header. */
QMG_API qmg_status qmg_decoder_palette(const qmg_decoder* decoder, qmg_layout layout, void* out);

/* How the rows are made. width and height 0 (QMG_DECODE_OPTIONS_INIT) mean
 * the picture's own size; a smaller size (each side at least 1 and at most
 * the picture's) is an exact area average of the source pixels: each output
 * pixel is the mean of the source pixels it covers, those covered in part
 * weighted by the part, rounded to the nearest value, a half up. Pixels
 * that no run reaches count as the format says (palette entry 0, black). */
typedef struct qmg_decode_options {
    size_t struct_size;
    qmg_layout layout;
    uint32_t width;
    uint32_t height;
    uint32_t flags; /* QMG_DECODE_* below, or 0 */
} qmg_decode_options;
/* clang-format off */
#define QMG_DECODE_OPTIONS_INIT {sizeof(qmg_decode_options), QMG_LAYOUT_BGR, 0, 0, 0}
/* clang-format on */

/* Pixels that no run reaches are not written: the caller's memory keeps
 * what it holds (zero pages that are never touched, say, for a huge picture
 * of few runs). Only at full size in the natural layout (INDEX at depth 8,
 * BGR at depth 24). */
#define QMG_DECODE_LEAVE_UNCOVERED 1u

/* The output size that fits a width x height picture into limit x limit,
 * keeping its proportion: the longer side becomes `limit`, the other is
 * rounded to the nearest pixel (a half up) and at least 1. A picture that
 * fits keeps its size. A limit of 0 counts as 1. */
QMG_API void qmg_fit_size(uint32_t width, uint32_t height, uint32_t limit, uint32_t* out_width,
                          uint32_t* out_height);

/* Chooses the output, once the header is read and before the first row;
 * options may be null (the natural layout at full size). QMG_ERR_ARGUMENT
 * for INDEX at depth 24 or at a reduced size, a size larger than the
 * picture or with one side 0, or a flag where it does not apply;
 * QMG_ERR_MEMORY when a reduced size finds no memory for its working rows.
 * Without this call the rows are the picture's own size in its natural
 * layout: INDEX at depth 8, BGR at depth 24. */
QMG_API qmg_status qmg_decoder_start(qmg_decoder* decoder, const qmg_decode_options* options);

/* Decodes records from `input` into `rows` until rows->pos reaches
 * rows->rows or the picture's last row, or the input runs out. A record cut
 * by the input's end is kept for the next call. Returns QMG_OK when rows
 * are full or the picture is done (see qmg_decoder_done), QMG_NEED_INPUT
 * when every byte was taken and more are needed for the next row. With
 * input->end set, the rows that no record reaches are completed as
 * uncovered pixels and the call never returns QMG_NEED_INPUT.
 * A full-size row that the input cuts is under way in the caller's memory,
 * at rows->pos: after QMG_NEED_INPUT give the next call the same data,
 * stride and pos. Rows before rows->pos are never touched, nor bytes of a
 * row beyond its width. QMG_ERR_ARGUMENT for a null rows or data, pos
 * beyond rows, or a stride shorter than a row when rows > 1; QMG_ERR_STATE
 * before the header or after qmg_decoder_summarise.
 * Nothing is allocated here: at a reduced size the decoder holds the sums
 * of a few output rows and, for rows of at most 1 MiB, a band of source
 * rows of some 64 KiB, whatever the picture's height. */
QMG_API qmg_status qmg_decoder_rows(qmg_decoder* decoder, qmg_input* input, qmg_rows* rows);

/* Whether every output row has been produced. */
QMG_API int qmg_decoder_done(const qmg_decoder* decoder);

/* Decodes a whole file held in memory into `pixels` in one call, a loop over
 * the calls above: the header, then every row. options may be null (the
 * natural layout at full size). info (may be null) gets the header. */
QMG_API qmg_status qmg_decode_memory(const void* data, size_t size,
                                     const qmg_decode_options* options, void* pixels,
                                     ptrdiff_t stride, qmg_info* info);

/* What the records of a file amount to, without decoding them. */
typedef struct qmg_summary {
    size_t struct_size;
    uint64_t records;        /* whole records */
    uint64_t pixels_covered; /* pixels that runs write, at most width x height */
    int partial_record;      /* bytes after the last whole record are ignored */
    int runs_cut;            /* the records stand for more pixels than the picture has */
} qmg_summary;
/* clang-format off */
#define QMG_SUMMARY_INIT {sizeof(qmg_summary), 0, 0, 0, 0}
/* clang-format on */

/* Instead of rows: counts the records of `input` (after the header). Returns
 * QMG_NEED_INPUT until input->end is set, then QMG_OK with *summary filled
 * (and again on later calls). QMG_ERR_STATE before the header or once rows
 * were asked for. */
QMG_API qmg_status qmg_decoder_summarise(qmg_decoder* decoder, qmg_input* input,
                                         qmg_summary* summary);

/* ----- run records in pieces ----- */

/* For callers that cut the records themselves, to decode parts of a picture
 * side by side (bands of rows on threads of their own): where a walk over
 * the records stands between calls. `left` pixels of `colour` (the index at
 * depth 8; blue, green, red at depth 24) are still owed by the run that the
 * last call cut; a walk from the first record starts from
 * QMG_RUN_CURSOR_INIT. The records given to each call are whole ones, each
 * piece following the last. */
typedef struct qmg_run_cursor {
    size_t struct_size;
    uint8_t colour[3];
    uint32_t left;
} qmg_run_cursor;
/* clang-format off */
#define QMG_RUN_CURSOR_INIT {sizeof(qmg_run_cursor), {0, 0, 0}, 0}
/* clang-format on */

/* How many bytes of the whole records `runs` (size bytes; a cut record at
 * the end is not read) make the next `pixels` pixels from the cursor: first
 * the pixels it owes, then records, the last of which may be cut (the
 * pixels it still stands for stay in the cursor). *taken gets the bytes of
 * records, *covered the pixels, fewer than `pixels` only where the records
 * end first. Those bytes, decoded from a copy of the cursor as it was, are
 * exactly those pixels. QMG_ERR_ARGUMENT for a null pointer, a depth other
 * than 8 or 24, or a struct_size below that of version 1.0. */
QMG_API qmg_status qmg_runs_span(qmg_run_cursor* cursor, int depth, const void* runs, size_t size,
                                 uint64_t pixels, size_t* taken, uint64_t* covered);

/* Decodes into `pixels` (pixel_bytes bytes, a whole number of pixels of the
 * natural layout: 1 byte at depth 8, blue, green, red at 24) first what the
 * cursor owes, then the whole records of `runs`, until the pixels are full
 * or the records end; a run that the end of the pixels cuts stays in the
 * cursor. *taken gets the bytes of records used, *written the pixel bytes
 * written from the start; no byte after them is touched. Any sequence of
 * calls over consecutive pieces of records and pixels writes what one call
 * over all of them writes, what qmg_decoder_rows writes at full size.
 * QMG_ERR_ARGUMENT as for qmg_runs_span, and for pixel_bytes that are not a
 * whole number of pixels. Never allocates. */
QMG_API qmg_status qmg_runs_decode(qmg_run_cursor* cursor, int depth, const void* runs, size_t size,
                                   void* pixels, size_t pixel_bytes, size_t* taken,
                                   size_t* written);

/* ----- encoding ----- */

typedef struct qmg_encoder qmg_encoder;

/* An encoder of a width x height picture at `depth` (8 or 24); palette is
 * 1024 bytes of blue, green, red and a fourth byte, written as given, at
 * depth 8 (null: all zero) and unused at depth 24. *encoder is null on
 * failure: QMG_ERR_ENCODE_SIZE for a side that is zero or not a multiple
 * of 4, QMG_ERR_IMAGE_SIZE for a picture that decoding would refuse as too
 * large, QMG_ERR_ARGUMENT for another depth or a null encoder. */
QMG_API qmg_status qmg_encoder_new(uint32_t width, uint32_t height, int depth,
                                   const uint8_t* palette, qmg_encoder** encoder);
QMG_API void qmg_encoder_free(qmg_encoder* encoder); /* null is ignored */

/* The header (and palette), to be written first: 12 or 1036 bytes. */
QMG_API size_t qmg_encoder_header(const qmg_encoder* encoder,
                                  uint8_t out[QMG_HEADER_SIZE + QMG_PALETTE_SIZE]);

/* The most bytes of records that `rows` rows can produce, for sizing the
 * output of qmg_encoder_rows; the final flush adds at most 4 bytes. */
QMG_API size_t qmg_encode_bound(const qmg_encoder* encoder, uint32_t rows);

/* Encodes `count` rows (INDEX at depth 8, BGR at depth 24; `stride` bytes
 * apart) into `out`, which holds at least qmg_encode_bound(encoder, count)
 * bytes; *written gets the bytes of records made. A run that goes on past
 * the last row is held for the next call. QMG_ERR_ARGUMENT for more rows
 * than the picture has left. */
QMG_API qmg_status qmg_encoder_rows(qmg_encoder* encoder, const void* rows, ptrdiff_t stride,
                                    uint32_t count, void* out, size_t* written);

/* Flushes the run held back, once every row is given: at most 4 bytes into
 * `out`. QMG_ERR_STATE when rows are missing. */
QMG_API qmg_status qmg_encoder_finish(qmg_encoder* encoder, void* out, size_t* written);

#ifdef __cplusplus
}
#endif

#endif /* QMG_H */
