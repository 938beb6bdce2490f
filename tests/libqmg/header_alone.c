/* qmg.h alone and first: it needs nothing before it, and compiles as C99 and
 * as C++ with every warning an error. Its initialisers and one call of each
 * kind are used, so that their types are checked too. */
#include "qmg.h"

qmg_status header_alone_use(const uint8_t* data, size_t size, uint8_t* pixels);

qmg_status header_alone_use(const uint8_t* data, size_t size, uint8_t* pixels) {
    qmg_info info = QMG_INFO_INIT;
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    qmg_summary summary = QMG_SUMMARY_INIT;
    qmg_input input = {0, 0, 0, 1};
    qmg_rows rows = {0, 0, 0, 0};
    qmg_decoder* decoder = qmg_decoder_new();
    qmg_encoder* encoder = 0;
    size_t needed = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    qmg_status status = qmg_read_header(data, size, &info, &needed);
    input.data = data;
    input.size = size;
    rows.data = pixels;
    rows.stride = -(ptrdiff_t)info.width;
    rows.rows = info.height;
    options.flags = QMG_DECODE_LEAVE_UNCOVERED;
    qmg_fit_size(info.width, info.height, 256, &width, &height);
    if (status == QMG_OK)
        status = qmg_decoder_read_header(decoder, &input, &info);
    if (status == QMG_OK)
        status = qmg_decoder_start(decoder, &options);
    if (status == QMG_OK)
        status = qmg_decoder_rows(decoder, &input, &rows);
    if (status == QMG_OK && !qmg_decoder_done(decoder))
        status = qmg_decoder_summarise(decoder, &input, &summary);
    qmg_decoder_free(decoder);
    if (qmg_encoder_new(width * 4, height * 4, 8, 0, &encoder) == QMG_OK)
        qmg_encoder_free(encoder);
    return qmg_layout_bytes(QMG_LAYOUT_RGBA) == 4 && qmg_strerror(status)[0] != '\0' &&
                   qmg_version()[0] == '1'
               ? status
               : QMG_ERR_STATE;
}
