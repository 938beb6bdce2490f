#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error_text.h"
#include "base/whole_write.h"
#include "libqmg/qmg.h"
#include "tools/formats/bmp_read.h"
#include "tools/formats/file_at.h"
#include "tools/formats/png_format.h"
#include "tools/formats/png_read.h"
#include "tools/qmgtool/tool_commands.h"
#include "tools/qmgtool/tool_output.h"

namespace {

// Records are gathered into large writes; a row of the widest picture
// always fits with the records still waiting.
constexpr size_t ChunkSize = size_t(1) << 18;

// Where the rows of a picture come from, top row first: the whole file in
// memory (picture->topRow), blocks of rows read from a BMP file, or bands of
// rows read from a PNG file, so that no file is held whole.
struct RowSource {
    const BmpPicture* picture;
    InputFile* input; // a BMP file read a block at a time, or null
    PngReader* png;   // a PNG file read a band at a time, or null
    uint8_t* block;   // blockRows rows, as the file holds them (PNG: top row first)
    size_t blockRows;
    int32_t firstRow; // the rows held: firstRow .. firstRow + heldRows - 1
    size_t heldRows;
    bool readFailed;
    PngReadStatus pngStatus; // why a PNG file's rows could not be read
};

// Rows are read into a block of about this size; an interlaced PNG file,
// which is read once for each band, in larger ones.
constexpr size_t RowBlockSize = size_t(1) << 20;
constexpr size_t InterlacedBlockSize = size_t(8) << 20;

// The next band of a PNG file's rows, from row y on, into the block.
bool ReadPngBand(RowSource* source, int32_t y, size_t rows) {
    source->pngStatus = ReadPngRows(source->png, source->block, uint32_t(rows));
    source->readFailed = source->pngStatus != PngReadOk;
    source->firstRow = y;
    source->heldRows = rows;
    return !source->readFailed;
}

const uint8_t* NextRow(RowSource* source, int32_t y) {
    const BmpPicture& picture = *source->picture;
    if (source->input == nullptr && source->png == nullptr)
        return picture.topRow + ptrdiff_t(y) * picture.rowStep;
    const bool topDown = picture.rowStep > 0;
    if (y >= source->firstRow + int64_t(source->heldRows)) {
        const size_t left = size_t(picture.height - y);
        const size_t rows = left < source->blockRows ? left : source->blockRows;
        if (source->png != nullptr)
            return ReadPngBand(source, y, rows) ? source->block : nullptr;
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

// What an encode holds: libqmg's encoder, and the chunk that gathers its
// records into large writes.
struct QmgOutput {
    qmg_encoder* encoder;
    uint8_t* chunk;
    size_t chunkSize;
    size_t rowBound; // the most bytes that one row's records take
};

// The header, the palette at depth 8, then the runs of every row, top row
// first. False when a write fell short or a row could not be read
// (source->readFailed).
bool WriteQmg(FILE* stream, RowSource* source, const QmgOutput& output) {
    const BmpPicture& picture = *source->picture;
    uint8_t header[QMG_HEADER_SIZE + QMG_PALETTE_SIZE];
    const size_t headerSize = qmg_encoder_header(output.encoder, header);
    if (!WriteWhole(stream, header, headerSize))
        return false;

    uint8_t* chunk = output.chunk;
    size_t used = 0;
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = NextRow(source, y);
        if (row == nullptr)
            return false;
        if (output.chunkSize - used < output.rowBound) {
            if (!WriteWhole(stream, chunk, used))
                return false;
            used = 0;
        }
        size_t written = 0;
        qmg_encoder_rows(output.encoder, row, ptrdiff_t(picture.rowSize), 1, chunk + used,
                         &written);
        used += written;
    }
    if (output.chunkSize - used < 4) {
        if (!WriteWhole(stream, chunk, used))
            return false;
        used = 0;
    }
    size_t written = 0;
    qmg_encoder_finish(output.encoder, chunk + used, &written);
    used += written;
    if (source->png != nullptr) {
        // The chunks after the image data, each checked, before the output
        // is complete.
        source->pngStatus = FinishPngReader(source->png);
        source->readFailed = source->pngStatus != PngReadOk;
        if (source->readFailed)
            return false;
    }
    return WriteWhole(stream, chunk, used);
}

void ReportPngRefusal(ToolReport* report, PngReadStatus status, const PngLayout& layout,
                      const char* source) {
    if (status == PngInputFailed) {
        ReportReadFailure(report, ReadFileShort, source);
        return;
    }
    char detail[MessageBufferSize];
    FormatPngReadDetail(detail, sizeof detail, status, layout);
    ReportFailure(report, ErrGeneral, detail, source);
}

// The QMG output of `source`'s rows, and what made the source fail.
struct EncodeJob {
    RowSource* rows;
    const QmgOutput* output;
    const char* source;
    ToolReport* report;
};

OutputBody WriteQmgBody(FILE* stream, void* context) {
    const EncodeJob* job = static_cast<const EncodeJob*>(context);
    const RowSource* rows = job->rows;
    if (WriteQmg(stream, job->rows, *job->output))
        return OutputBodyWritten;
    if (!rows->readFailed)
        return OutputBodyWriteFailed;
    if (rows->png != nullptr && rows->pngStatus != PngInputFailed)
        ReportPngRefusal(job->report, rows->pngStatus, rows->png->layout, job->source);
    else
        ReportReadFailure(job->report, ReadFileShort, job->source);
    return OutputBodySourceFailed;
}

// Checks the output, then writes the QMG file of `source`'s rows to it.
bool WriteQmgOutput(RowSource* rows, const char* source, const char* target, bool force,
                    ToolReport* report) {
    if (!OutputMayBeWritten(target, force ? OutputReplacing : OutputNew, source, report))
        return false;
    const BmpPicture& picture = *rows->picture;
    QmgOutput output = {nullptr, nullptr, 0, 0};
    const qmg_status made = qmg_encoder_new(uint32_t(picture.width), uint32_t(picture.height),
                                            picture.depth, picture.palette, &output.encoder);
    if (made != QMG_OK) {
        // The readers refuse what the format cannot hold.
        ReportFailure(report, made == QMG_ERR_MEMORY ? ErrMemory : ErrGeneral,
                      made == QMG_ERR_MEMORY ? nullptr : qmg_strerror(made), source);
        return false;
    }
    output.rowBound = qmg_encode_bound(output.encoder, 1);
    output.chunkSize = output.rowBound + 4 > ChunkSize ? output.rowBound + 4 : ChunkSize;
    output.chunk = static_cast<uint8_t*>(std::malloc(output.chunkSize));
    if (output.chunk == nullptr) {
        qmg_encoder_free(output.encoder);
        ReportFailure(report, ErrMemory, nullptr, source);
        return false;
    }

    EncodeJob job = {rows, &output, source, report};
    const bool written = WriteToolOutput(target, force ? OutputReplacing : OutputNew, source,
                                         report, WriteQmgBody, &job);
    std::free(output.chunk);
    qmg_encoder_free(output.encoder);
    return written;
}

void ReportBmpRefusal(ToolReport* report, BmpReadStatus status, const BmpPicture& picture,
                      const char* source) {
    char detail[MessageBufferSize];
    FormatBmpReadDetail(detail, sizeof detail, status, picture);
    ReportFailure(report, ErrGeneral, detail, source);
}

// A BMP file whose rows are read a block at a time. False when `input`
// holds a PNG file (*isPng), which EncodePng reads instead.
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
    RowSource rows = {&picture, input, nullptr, nullptr, 0, 0, 0, false, PngReadOk};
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

// A PNG file read a band of rows at a time: seen as the BMP reader sees a
// top-down file without fill bytes.
bool EncodePng(const PngSource& file, const char* source, const char* target, bool force,
               ToolReport* report) {
    PngReader reader;
    const PngReadStatus status = OpenPngReader(&reader, file);
    if (status != PngReadOk) {
        ReportPngRefusal(report, status, reader.layout, source);
        return false;
    }
    BmpPicture picture = {};
    picture.width = int32_t(reader.layout.width);
    picture.height = int32_t(reader.layout.height);
    picture.depth = PngPictureDepth(reader.layout);
    picture.rowSize = size_t(picture.width) * size_t(picture.depth / 8);
    picture.rowStep = ptrdiff_t(picture.rowSize);
    PngPictureColours(reader.layout, picture.palette);
    RowSource rows = {&picture, nullptr, &reader, nullptr, 0, 0, 0, false, PngReadOk};
    const size_t blockSize = reader.layout.interlace ? InterlacedBlockSize : RowBlockSize;
    rows.blockRows = blockSize / picture.rowSize != 0 ? blockSize / picture.rowSize : 1;
    if (rows.blockRows > size_t(picture.height))
        rows.blockRows = size_t(picture.height);
    rows.block = static_cast<uint8_t*>(std::malloc(rows.blockRows * picture.rowSize));
    bool written = false;
    if (rows.block == nullptr)
        ReportFailure(report, ErrMemory, nullptr, source);
    else
        written = WriteQmgOutput(&rows, source, target, force, report);
    std::free(rows.block);
    ClosePngReader(&reader);
    return written;
}

} // namespace

bool EncodeFile(const char* source, const char* target, bool force, ToolReport* report) {
    // A BMP file is read a block of rows at a time and a PNG file a band of
    // rows at a time; standard input, which cannot be read out of order, is
    // read whole.
    if (std::strcmp(source, StandardInputName) != 0) {
        InputFile input;
        const InputFileStatus opened = OpenInputFile(&input, source);
        if (opened != InputFileOk) {
            ReportReadFailure(report, ReadStatusOfInput(opened), source);
            return false;
        }
        bool isPng = false;
        bool written = EncodeBmpInBlocks(&input, source, target, force, report, &isPng);
        if (isPng)
            written = EncodePng({&input, nullptr, input.size, 0}, source, target, force, report);
        CloseInputFile(&input);
        return written;
    }

    FileBytes file;
    const ReadFileStatus readStatus = ReadWholeFile(source, &file);
    if (readStatus != ReadFileOk) {
        ReportReadFailure(report, readStatus, source);
        return false;
    }
    bool written = false;
    if (IsPngFile(file.data, file.size)) {
        written = EncodePng({nullptr, file.data, file.size, 0}, source, target, force, report);
    } else {
        BmpPicture picture;
        const BmpReadStatus bmpStatus = ReadBmp(file.data, file.size, &picture);
        if (bmpStatus != BmpReadOk) {
            ReportBmpRefusal(report, bmpStatus, picture, source);
        } else {
            RowSource rows = {&picture, nullptr, nullptr, nullptr, 0, 0, 0, false, PngReadOk};
            written = WriteQmgOutput(&rows, source, target, force, report);
        }
    }
    FreeFileBytes(&file);
    return written;
}
