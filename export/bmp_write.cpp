// The BMP writer; the file layout is described once, in bmp_format.h and
// image/surface_format.h.

#include "export/bmp_format.h"

#include <cstdlib>

#include "base/byte_order.h"
#include "base/whole_write.h"
#include "export/staged_file.h"

namespace {

// Large enough that a whole picture's rows go out in a few big writes
// although the writer hands them over one row at a time.
constexpr size_t SaveStreamBuffer = size_t(1) << 20;

bool WriteInfoAndTable(FILE* stream, uint8_t* bitmapInfo, int32_t height) {
    uint8_t noted[4];
    for (int i = 0; i < 4; ++i)
        noted[i] = bitmapInfo[InfoHeightAt + i];
    PutLe32(bitmapInfo + InfoHeightAt, uint32_t(height));
    size_t count = BitmapInfoHeaderSize + 4 * size_t(GetLe32(bitmapInfo + InfoClrUsedAt));
    bool whole = WriteWhole(stream, bitmapInfo, count);
    for (int i = 0; i < 4; ++i)
        bitmapInfo[InfoHeightAt + i] = noted[i];
    return whole;
}

} // namespace

void PutBmpFileHeader(uint8_t* out, uint32_t colourCount, uint32_t sizeImage) {
    uint32_t offBits = uint32_t(BmpFileHeaderSize + BitmapInfoHeaderSize) + 4 * colourCount;
    out[FileTypeAt] = 'B';
    out[FileTypeAt + 1] = 'M';
    PutLe32(out + FileSizeAt, offBits + sizeImage);
    PutLe16(out + FileReserved1At, 0);
    PutLe16(out + FileReserved2At, 0);
    PutLe32(out + FileOffBitsAt, offBits);
}

bool WriteBmpStream(FILE* stream, uint8_t* bitmapInfo, const uint8_t* bits, int32_t height) {
    uint8_t fileHeader[BmpFileHeaderSize];
    PutBmpFileHeader(fileHeader, GetLe32(bitmapInfo + InfoClrUsedAt),
                     GetLe32(bitmapInfo + InfoSizeImageAt));
    if (!WriteWhole(stream, fileHeader, sizeof fileHeader))
        return false;
    if (!WriteInfoAndTable(stream, bitmapInfo, height))
        return false;

    if (int32_t(GetLe32(bitmapInfo + InfoHeightAt)) == height)
        return WriteWhole(stream, bits, GetLe32(bitmapInfo + InfoSizeImageAt));

    int64_t rowSize = SurfaceRowSize(int32_t(GetLe32(bitmapInfo + InfoWidthAt)),
                                     int32_t(GetLe16(bitmapInfo + InfoBitCountAt)));
    for (int64_t row = int64_t(height) - 1; row >= 0; --row) {
        if (!WriteWhole(stream, bits + row * rowSize, size_t(rowSize)))
            return false;
    }
    return true;
}

StagedFileStatus SaveBmpFile(const char* path, uint8_t* bitmapInfo, const uint8_t* bits,
                             int32_t height, bool replaceExisting) {
    StagedFile file;
    const StagedFileStatus begun = BeginStagedFile(&file, path, replaceExisting);
    if (begun == StagedFileWriteFailed)
        return StagedFileOpenFailed;
    if (begun != StagedFileDone)
        return begun;
    // Without its own buffer the stream still works, with smaller writes.
    char* buffer = static_cast<char*>(std::malloc(SaveStreamBuffer));
    if (buffer != nullptr)
        std::setvbuf(file.stream, buffer, _IOFBF, SaveStreamBuffer);

    StagedFileStatus status = StagedFileWriteFailed;
    if (!WriteBmpStream(file.stream, bitmapInfo, bits, height)) {
        AbandonStagedFile(&file);
    } else {
        // Only the move can still find a target made meanwhile; every other
        // failure of the commit is one of writing.
        const StagedFileStatus committed = CommitStagedFile(&file);
        if (committed == StagedFileDone || committed == StagedFileTargetExists)
            status = committed;
    }
    // The stream is closed by now on every path, so its buffer is free.
    std::free(buffer);
    return status;
}
