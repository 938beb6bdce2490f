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
