#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/error_text.h"
#include "export/staged_file.h"
#include "image/qmg_format.h"
#include "tools/qmgtool/bmp_read.h"
#include "tools/qmgtool/png_format.h"
#include "tools/qmgtool/qmg_encode.h"
#include "tools/qmgtool/tool_commands.h"

namespace {

// Records are gathered into large writes; a row of the widest picture
// always fits with the records still waiting.
constexpr size_t ChunkSize = size_t(1) << 18;

bool WriteWhole(FILE* stream, const uint8_t* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, stream) == count;
}

// The header, the palette at depth 8, then the runs of every row, top row
// first. False when a write fell short.
bool WriteQmg(FILE* stream, const BmpPicture& picture, uint8_t* chunk, size_t chunkSize) {
    uint8_t header[QmgHeaderSize];
    PutQmgHeader(header, picture.depth, picture.width, picture.height);
    if (!WriteWhole(stream, header, sizeof header))
        return false;
    if (picture.depth == 8 && !WriteWhole(stream, picture.palette, QmgPaletteSize))
        return false;

    const size_t rowBytes = QmgRowRecordBytes(picture.width, picture.depth);
    QmgRunState state = {0, 0};
    size_t used = 0;
    const uint8_t* row = picture.topRow;
    for (int32_t y = 0; y < picture.height; ++y, row += picture.rowStep) {
        if (chunkSize - used < rowBytes) {
            if (!WriteWhole(stream, chunk, used))
                return false;
            used = 0;
        }
        used += EncodeQmgRow(&state, row, picture.width, picture.depth, chunk + used);
    }
    if (chunkSize - used < 4) {
        if (!WriteWhole(stream, chunk, used))
            return false;
        used = 0;
    }
    used += FinishQmgRuns(&state, picture.depth, chunk + used);
    return WriteWhole(stream, chunk, used);
}

// A decoded PNG seen as the BMP reader sees a file: rows top row first,
// without fill bytes.
void PngAsBmpPicture(const PngPicture& png, BmpPicture* picture) {
    *picture = BmpPicture{};
    picture->width = png.width;
    picture->height = png.height;
    picture->depth = png.depth;
    picture->rowSize = size_t(png.width) * (png.depth == 8 ? 1 : 3);
    std::memcpy(picture->palette, png.palette, sizeof picture->palette);
    picture->topRow = png.pixels.bytes;
    picture->rowStep = ptrdiff_t(picture->rowSize);
}

} // namespace

bool EncodeFile(const char* source, const char* target, bool force, ToolReport* report) {
    FileBytes file;
    const ReadFileStatus readStatus = ReadWholeFile(source, &file);
    if (readStatus != ReadFileOk) {
        ReportReadFailure(report, readStatus, source);
        return false;
    }
    BmpPicture picture;
    PngPicture png = {}; // holds the pixels of a PNG source
    if (IsPngFile(file.data, file.size)) {
        const PngReadStatus pngStatus = ReadPng(file.data, file.size, &png);
        if (pngStatus != PngReadOk) {
            char detail[MessageBufferSize];
            FormatPngReadDetail(detail, sizeof detail, pngStatus, png.layout);
            FreeFileBytes(&file);
            ReportFailure(report, ErrGeneral, detail, nullptr, source);
            return false;
        }
        PngAsBmpPicture(png, &picture);
    } else if (const BmpReadStatus bmpStatus = ReadBmp(file.data, file.size, &picture);
               bmpStatus != BmpReadOk) {
        char detail[MessageBufferSize];
        FormatBmpReadDetail(detail, sizeof detail, bmpStatus, picture);
        FreeFileBytes(&file);
        ReportFailure(report, ErrGeneral, detail, nullptr, source);
        return false;
    }
    const OutputFailure refusal =
        IsStandardOutput(target) ? OutputAccepted : CheckOutputTarget(target, force);
    if (refusal != OutputAccepted) {
        FreePngPicture(&png);
        FreeFileBytes(&file);
        ReportOutputFailure(report, refusal, target, source);
        return false;
    }

    const size_t rowBytes = QmgRowRecordBytes(picture.width, picture.depth);
    const size_t chunkSize = rowBytes + 4 > ChunkSize ? rowBytes + 4 : ChunkSize;
    uint8_t* chunk = static_cast<uint8_t*>(std::malloc(chunkSize));
    if (chunk == nullptr) {
        FreePngPicture(&png);
        FreeFileBytes(&file);
        ReportFailure(report, ErrMemory, nullptr, nullptr, source);
        return false;
    }

    bool ok = false;
    OutputFailure failure = OutputWriteFailed;
    if (IsStandardOutput(target)) {
        ok = WriteQmg(stdout, picture, chunk, chunkSize) && FlushStandardOutput();
    } else {
        StagedFile output;
        const StagedFileStatus begun = BeginStagedFile(&output, target, force);
        if (begun != StagedFileDone) {
            failure = StagedRefusal(begun);
        } else if (!WriteQmg(output.stream, picture, chunk, chunkSize)) {
            AbandonStagedFile(&output);
        } else {
            const StagedFileStatus finished = CommitStagedFile(&output);
            ok = finished == StagedFileDone;
            if (finished == StagedFileTargetExists)
                failure = OutputExists;
        }
    }
    std::free(chunk);
    FreePngPicture(&png);
    FreeFileBytes(&file);
    if (!ok)
        ReportOutputFailure(report, failure, target, source);
    return ok;
}
