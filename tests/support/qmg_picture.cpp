#include "tests/support/qmg_picture.h"

#include <utility>

qmg_status DecodeQmgFile(const uint8_t* file, size_t fileSize, QmgPicture* picture) {
    qmg_info header = QMG_INFO_INIT;
    qmg_status status = qmg_read_header(file, fileSize, &header, nullptr);
    if (status != QMG_OK)
        return status;
    std::vector<uint8_t> palette;
    if (header.depth == 8)
        palette.assign(file + QMG_HEADER_SIZE, file + QMG_HEADER_SIZE + QMG_PALETTE_SIZE);
    std::vector<uint8_t> pixels(size_t(header.pixel_bytes));
    status = qmg_decode_memory(file, fileSize, nullptr, pixels.data(),
                               ptrdiff_t(QmgRowBytes(header)), nullptr);
    if (status != QMG_OK)
        return status;
    picture->header = header;
    picture->palette = std::move(palette);
    picture->pixels = std::move(pixels);
    return QMG_OK;
}

qmg_summary SummariseQmgFile(const uint8_t* file, size_t fileSize) {
    qmg_summary summary = QMG_SUMMARY_INIT;
    qmg_decoder* decoder = qmg_decoder_new();
    if (decoder == nullptr)
        return summary;
    qmg_input input = {file, fileSize, 0, 1};
    qmg_info header = QMG_INFO_INIT;
    if (qmg_decoder_read_header(decoder, &input, &header) == QMG_OK &&
        qmg_decoder_summarise(decoder, &input, &summary) != QMG_OK)
        summary = QMG_SUMMARY_INIT;
    qmg_decoder_free(decoder);
    return summary;
}
