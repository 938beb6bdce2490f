#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/error_text.h"
#include "app/whole_write.h"
#include "export/staged_file.h"
#include "image/qmg_format.h"
#include "tools/qmgtool/bmp_read.h"
#include "tools/qmgtool/file_at.h"
#include "tools/qmgtool/png_format.h"
#include "tools/qmgtool/qmg_encode.h"
#include "tools/qmgtool/tool_commands.h"

namespace {

// Records are gathered into large writes; a row of the widest picture
// always fits with the records still waiting.
constexpr size_t ChunkSize = size_t(1) << 18;

// Where the rows of a picture come from, top row first: the whole file in
// memory (picture->topRow), or blocks of rows read from the file, so that
// a BMP file is never held whole.
struct RowSource {
    const BmpPicture* picture;
    InputFile* input; // null when the rows are in memory
    uint8_t* block;   // blockRows rows of the file as it holds them
    size_t blockRows;
    int32_t firstRow; // the rows held: firstRow .. firstRow + heldRows - 1
    size_t heldRows;
    bool readFailed;
};

// Rows are read into a block of about this size.
constexpr size_t RowBlockSize = size_t(1) << 20;

const uint8_t* NextRow(RowSource* source, int32_t y) {
    const BmpPicture& picture = *source->picture;
    if (source->input == nullptr)
        return picture.topRow + ptrdiff_t(y) * picture.rowStep;
    const bool topDown = picture.rowStep > 0;
    if (y >= source->firstRow + int64_t(source->heldRows)) {
        const size_t left = size_t(picture.height - y);
        const size_t rows = left < source->blockRows ? left : source->blockRows;
        // A bottom-up file holds the rows below the block first.
        const uint64_t firstInFile = topDown ? uint64_t(y) : uint64_t(picture.height - y) - rows;
        if (!ReadInputFileAt(source->input, picture.dataOffset + firstInFile * picture.rowSize,
                             source->block, rows * picture.rowSize)) {
            source->readFailed = true;
            return nullptr;
        }
        source->firstRow = y;
        source->heldRows = rows;
    }
    const size_t within = size_t(y - source->firstRow);
    return source->block + (topDown ? within : source->heldRows - 1 - within) * picture.rowSize;
}

// The header, the palette at depth 8, then the runs of every row, top row
// first. False when a write fell short or a row could not be read
// (source->readFailed).
bool WriteQmg(FILE* stream, RowSource* source, uint8_t* chunk, size_t chunkSize) {
    const BmpPicture& picture = *source->picture;
    uint8_t header[QmgHeaderSize];
    PutQmgHeader(header, picture.depth, picture.width, picture.height);
    if (!WriteWhole(stream, header, sizeof header))
        return false;
    if (picture.depth == 8 && !WriteWhole(stream, picture.palette, QmgPaletteSize))
        return false;

    const size_t rowBytes = QmgRowRecordBytes(picture.width, picture.depth);
    QmgRunState state = {0, 0};
    size_t used = 0;
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = NextRow(source, y);
        if (row == nullptr)
            return false;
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

// Checks the output, then writes the QMG file of `source`'s rows to it.
bool WriteQmgOutput(RowSource* rows, const char* source, const char* target, bool force,
                    ToolReport* report) {
    if (!OutputMayBeWritten(target, force, source, report))
        return false;
    const BmpPicture& picture = *rows->picture;
    const size_t rowBytes = QmgRowRecordBytes(picture.width, picture.depth);
    const size_t chunkSize = rowBytes + 4 > ChunkSize ? rowBytes + 4 : ChunkSize;
    uint8_t* chunk = static_cast<uint8_t*>(std::malloc(chunkSize));
    if (chunk == nullptr) {
        ReportFailure(report, ErrMemory, nullptr, source);
        return false;
    }

    bool ok = false;
    OutputFailure failure = OutputWriteFailed;
    if (IsStandardOutput(target)) {
        ok = WriteQmg(stdout, rows, chunk, chunkSize) && FlushStandardOutput();
    } else {
        StagedFile output;
        const StagedFileStatus begun = BeginStagedFile(&output, target, force);
        if (begun != StagedFileDone) {
            failure = StagedRefusal(begun);
        } else if (!WriteQmg(output.stream, rows, chunk, chunkSize)) {
            AbandonStagedFile(&output);
        } else {
            const StagedFileStatus finished = CommitStagedFile(&output);
            ok = finished == StagedFileDone;
            if (finished == StagedFileTargetExists)
                failure = OutputExists;
        }
    }
    std::free(chunk);
    if (ok)
        return true;
    if (rows->readFailed)
        ReportReadFailure(report, ReadFileShort, source);
    else
        ReportOutputFailure(report, failure, target, source);
    return false;
}

void ReportBmpRefusal(ToolReport* report, BmpReadStatus status, const BmpPicture& picture,
                      const char* source) {
    char detail[MessageBufferSize];
    FormatBmpReadDetail(detail, sizeof detail, status, picture);
    ReportFailure(report, ErrGeneral, detail, source);
}

// A BMP file whose rows are read a block at a time. False when `input`
// holds a PNG file (*isPng), which is read whole instead.
bool EncodeBmpInBlocks(InputFile* input, const char* source, const char* target, bool force,
                       ToolReport* report, bool* isPng) {
    uint8_t head[BmpHeadBytes];
    size_t got = 0;
    const size_t wanted = input->size < sizeof head ? size_t(input->size) : sizeof head;
    if (ReadInputFile(input, head, wanted, &got) != InputFileOk || got != wanted) {
        ReportReadFailure(report, ReadFileShort, source);
        return false;
    }
    if (IsPngFile(head, got)) {
        *isPng = true;
        return false;
    }
    BmpPicture picture;
    const BmpReadStatus status = ReadBmpHead(head, input->size, &picture);
    if (status != BmpReadOk) {
        ReportBmpRefusal(report, status, picture, source);
        return false;
    }
    RowSource rows = {&picture, input, nullptr, 0, 0, 0, false};
    rows.blockRows = RowBlockSize / picture.rowSize != 0 ? RowBlockSize / picture.rowSize : 1;
    if (rows.blockRows > size_t(picture.height))
        rows.blockRows = size_t(picture.height);
    rows.block = static_cast<uint8_t*>(std::malloc(rows.blockRows * picture.rowSize));
    if (rows.block == nullptr) {
        ReportFailure(report, ErrMemory, nullptr, source);
        return false;
    }
    const bool written = WriteQmgOutput(&rows, source, target, force, report);
    std::free(rows.block);
    return written;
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
    // A BMP file is read a block of rows at a time; standard input, which
    // cannot be read out of order, and PNG files are read whole.
    if (std::strcmp(source, StandardInputName) != 0) {
        InputFile input;
        const InputFileStatus opened = OpenInputFile(&input, source);
        if (opened != InputFileOk) {
            ReportReadFailure(report, ReadStatusOfInput(opened), source);
            return false;
        }
        bool isPng = false;
        const bool written = EncodeBmpInBlocks(&input, source, target, force, report, &isPng);
        CloseInputFile(&input);
        if (!isPng)
            return written;
    }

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
            ReportFailure(report, ErrGeneral, detail, source);
            return false;
        }
        PngAsBmpPicture(png, &picture);
    } else if (const BmpReadStatus bmpStatus = ReadBmp(file.data, file.size, &picture);
               bmpStatus != BmpReadOk) {
        ReportBmpRefusal(report, bmpStatus, picture, source);
        FreeFileBytes(&file);
        return false;
    }
    RowSource rows = {&picture, nullptr, nullptr, 0, 0, 0, false};
    const bool written = WriteQmgOutput(&rows, source, target, force, report);
    FreePngPicture(&png);
    FreeFileBytes(&file);
    return written;
}
