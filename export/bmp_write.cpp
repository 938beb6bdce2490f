// The BMP writer; the file layout is described once, in bmp_format.h.

#include "export/bmp_format.h"

#include <cstdlib>

#include "export/staged_file.h"

namespace {

// Offsets inside the 40-byte info header (file offset minus 14).
constexpr size_t InfoWidthAt = 4;      // 18 biWidth
constexpr size_t InfoHeightAt = 8;     // 22 biHeight
constexpr size_t InfoBitCountAt = 14;  // 28 biBitCount
constexpr size_t InfoSizeImageAt = 20; // 34 biSizeImage
constexpr size_t InfoClrUsedAt = 32;   // 46 biClrUsed

// Large enough that a whole picture's rows go out in a few big writes
// although the writer hands them over one row at a time.
constexpr size_t SaveStreamBuffer = size_t(1) << 20;

void Put16(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}

void Put32(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

uint32_t Get16(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8;
}

uint32_t Get32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

bool WriteWhole(FILE* stream, const void* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, stream) == count;
}

bool WriteInfoAndTable(FILE* stream, uint8_t* bitmapInfo, int32_t height) {
    uint8_t noted[4];
    for (int i = 0; i < 4; ++i)
        noted[i] = bitmapInfo[InfoHeightAt + i];
    Put32(bitmapInfo + InfoHeightAt, uint32_t(height));
    size_t count = BitmapInfoHeaderSize + 4 * size_t(Get32(bitmapInfo + InfoClrUsedAt));
    bool whole = WriteWhole(stream, bitmapInfo, count);
    for (int i = 0; i < 4; ++i)
        bitmapInfo[InfoHeightAt + i] = noted[i];
    return whole;
}

} // namespace

int64_t SurfaceRowSize(int32_t width, int32_t depth) {
    return (int64_t(width) * depth + 31) / 32 * 4;
}

uint32_t SurfaceColourCount(int32_t depth) {
    if (depth == 8)
        return 256;
    if (depth == 4)
        return 16;
    return 0;
}

void PutBitmapInfoHeader(uint8_t* out, int32_t width, int32_t height, int32_t depth, bool topDown) {
    uint32_t colours = SurfaceColourCount(depth);
    Put32(out + 0, uint32_t(BitmapInfoHeaderSize));                   // 14 biSize
    Put32(out + 4, uint32_t(width));                                  // 18 biWidth
    Put32(out + 8, uint32_t(topDown ? -int64_t(height) : height));    // 22 biHeight
    Put16(out + 12, 1);                                               // 26 biPlanes
    Put16(out + 14, uint32_t(depth));                                 // 28 biBitCount
    Put32(out + 16, 0);                                               // 30 biCompression BI_RGB
    Put32(out + 20, uint32_t(SurfaceRowSize(width, depth) * height)); // 34 biSizeImage
    Put32(out + 24, 0);                                               // 38 biXPelsPerMeter
    Put32(out + 28, 0);                                               // 42 biYPelsPerMeter
    Put32(out + 32, colours);                                         // 46 biClrUsed
    Put32(out + 36, colours);                                         // 50 biClrImportant
}

void PutBmpFileHeader(uint8_t* out, uint32_t colourCount, uint32_t sizeImage) {
    uint32_t offBits = uint32_t(BmpFileHeaderSize + BitmapInfoHeaderSize) + 4 * colourCount;
    out[0] = 'B'; // 0 bfType
    out[1] = 'M';
    Put32(out + 2, offBits + sizeImage); // 2 bfSize
    Put16(out + 6, 0);                   // 6 bfReserved1
    Put16(out + 8, 0);                   // 8 bfReserved2
    Put32(out + 10, offBits);            // 10 bfOffBits
}

bool WriteBmpStream(FILE* stream, uint8_t* bitmapInfo, const uint8_t* bits, int32_t height) {
    uint8_t fileHeader[BmpFileHeaderSize];
    PutBmpFileHeader(fileHeader, Get32(bitmapInfo + InfoClrUsedAt),
                     Get32(bitmapInfo + InfoSizeImageAt));
    if (!WriteWhole(stream, fileHeader, sizeof fileHeader))
        return false;
    if (!WriteInfoAndTable(stream, bitmapInfo, height))
        return false;

    if (int32_t(Get32(bitmapInfo + InfoHeightAt)) == height)
        return WriteWhole(stream, bits, Get32(bitmapInfo + InfoSizeImageAt));

    int64_t rowSize = SurfaceRowSize(int32_t(Get32(bitmapInfo + InfoWidthAt)),
                                     int32_t(Get16(bitmapInfo + InfoBitCountAt)));
    for (int64_t row = int64_t(height) - 1; row >= 0; --row) {
        if (!WriteWhole(stream, bits + row * rowSize, size_t(rowSize)))
            return false;
    }
    return true;
}

BmpSaveStatus SaveBmpFile(const char* path, uint8_t* bitmapInfo, const uint8_t* bits,
                          int32_t height, bool replaceExisting) {
    StagedFile file;
    switch (BeginStagedFile(&file, path, replaceExisting)) {
    case StagedFileDone:
        break;
    case StagedFileTargetExists:
        return BmpTargetExists;
    case StagedFileTargetNotReplaceable:
        return BmpTargetNotReplaceable;
    default:
        return BmpOpenFailed;
    }
    // Without its own buffer the stream still works, with smaller writes.
    char* buffer = static_cast<char*>(std::malloc(SaveStreamBuffer));
    if (buffer != nullptr)
        std::setvbuf(file.stream, buffer, _IOFBF, SaveStreamBuffer);

    BmpSaveStatus status = BmpSaved;
    if (!WriteBmpStream(file.stream, bitmapInfo, bits, height)) {
        AbandonStagedFile(&file);
        status = BmpWriteFailed;
    } else {
        switch (CommitStagedFile(&file)) {
        case StagedFileDone:
            break;
        case StagedFileTargetExists:
            status = BmpTargetExists;
            break;
        default:
            status = BmpWriteFailed;
            break;
        }
    }
    // The stream is closed by now on every path, so its buffer is free.
    std::free(buffer);
    return status;
}
