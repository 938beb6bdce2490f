#include "tests/support/qmg_picture.h"

#include <utility>

QmgHeaderStatus DecodeQmgFile(const uint8_t* file, size_t fileSize, QmgPicture* picture) {
    QmgHeader header;
    QmgHeaderStatus status = ParseQmgHeader(file, fileSize, &header);
    if (status != QmgHeaderOk)
        return status;
    std::vector<uint8_t> palette;
    if (header.paletteOffset != 0)
        palette.assign(file + header.paletteOffset, file + header.paletteOffset + QmgPaletteSize);
    std::vector<uint8_t> pixels(header.pixelBytes);
    DecodeQmgRuns(file + header.runsOffset, header.runsSize, header.depth, pixels.data(),
                  pixels.size());
    picture->header = header;
    picture->palette = std::move(palette);
    picture->pixels = std::move(pixels);
    return QmgHeaderOk;
}

qmg_status LibraryStatusOf(QmgHeaderStatus status) {
    switch (status) {
    case QmgHeaderOk:
        return QMG_OK;
    case QmgHeaderTooShort:
        return QMG_ERR_HEADER_SIZE;
    case QmgBadDepth:
        return QMG_ERR_HEADER_ID;
    case QmgPaletteTooShort:
        return QMG_ERR_PALETTE_SIZE;
    case QmgPictureZeroSize:
    case QmgPictureTooLarge:
        return QMG_ERR_IMAGE_SIZE;
    }
    return QMG_ERR_STATE;
}
