// qmgtool decode: the records are read a chunk at a time and decoded a
// block of rows at a time, top row first; each block is written at its own
// place in the bottom-up BMP file, so that nothing of the picture's size is
// ever held. An output that can only be written in order (standard output,
// a pipe, a device) gets the whole picture decoded first.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error_text.h"
#include "export/bmp_format.h"
#include "tools/formats/file_at.h"
#include "image/surface_format.h"
#include "libqmg/qmg.h"
#include "tools/formats/large_block.h"
#include "tools/formats/png_codec.h"
#include "tools/qmgtool/qmg_bands.h"
#include "tools/qmgtool/qmg_stream.h"
#include "tools/qmgtool/tool_commands.h"
#include "tools/qmgtool/tool_output.h"

namespace {

// Rows are decoded into a block of this size and written from it: large
// writes, and a block that stays in the processor's caches.
constexpr size_t BlockSize = size_t(1) << 20;

constexpr size_t BmpHeadMax = BmpFileHeaderSize + BitmapInfoHeaderSize + QMG_PALETTE_SIZE;

// The next `length` pixel bytes of the picture into `block`: the records'
// pixels, zero where they have ended.
ReadFileStatus DecodeBlock(QmgStream* stream, qmg_run_cursor* cursor, uint8_t* block,
                           size_t length) {
    size_t filled = 0;
    while (filled < length) {
        const ReadFileStatus status = FillQmgStream(stream);
        if (status != ReadFileOk)
            return status;
        if (QmgStreamRecordBytes(*stream) == 0 && cursor->left == 0) {
            std::memset(block + filled, 0, length - filled);
            break;
        }
        size_t taken = 0;
        size_t written = 0;
        qmg_runs_decode(cursor, stream->header.depth, QmgStreamRecords(*stream),
                        QmgStreamRecordBytes(*stream), block + filled, length - filled, &taken,
                        &written);
        TakeQmgStreamRecords(stream, taken);
        filled += written;
    }
    return QmgStreamCut(*stream) ? ReadFileShort : ReadFileOk;
}

// The surface's BITMAPINFO (top-down) for the picture of `stream`: the info
// header and, at depth 8, the palette.
void PutSurfaceInfo(const QmgStream& stream, uint8_t* out, bool topDown) {
    const QmgStreamHeader& header = stream.header;
    PutSurfaceBitmapInfo(out, header.width, header.height, header.depth, topDown,
                         header.depth == 8 ? stream.palette : nullptr);
}

// What went wrong in writing an output: the read of the source, or the
// write of the output.
struct DecodeOutcome {
    ReadFileStatus read;
    bool written;
};

// The BMP file, headers first, then blocks of rows from the top row down,
// each at its place from the end of the file backwards.
DecodeOutcome WriteBmpInBlocks(QmgStream* stream, FILE* out, uint8_t* block, size_t blockSize) {
    const QmgStreamHeader& header = stream->header;
    uint8_t head[BmpHeadMax];
    const uint32_t colours = SurfaceColourCount(header.depth);
    PutBmpFileHeader(head, colours, uint32_t(header.pixelBytes));
    PutSurfaceInfo(*stream, head + BmpFileHeaderSize, false);
    const uint64_t dataOffset = BmpFileHeaderSize + BitmapInfoHeaderSize + 4 * uint64_t(colours);
    if (!WriteRowsBackwardAt(out, 0, head, size_t(dataOffset), 1))
        return {ReadFileOk, false};

    const size_t rowSize = size_t(header.rowSize);
    const uint64_t height = uint64_t(header.height);
    qmg_run_cursor cursor = QMG_RUN_CURSOR_INIT;
    if (rowSize <= blockSize) {
        const uint64_t blockRows = blockSize / rowSize;
        for (uint64_t y = 0; y < height; y += blockRows) {
            const size_t rows = size_t(height - y < blockRows ? height - y : blockRows);
            const ReadFileStatus read = DecodeBlock(stream, &cursor, block, rows * rowSize);
            if (read != ReadFileOk)
                return {read, false};
            if (!WriteRowsBackwardAt(out, dataOffset + (height - y - rows) * rowSize, block,
                                     rowSize, rows))
                return {ReadFileOk, false};
        }
        return {ReadFileOk, true};
    }
    // A row longer than a block goes in pieces of whole pixels.
    const size_t piece = blockSize / size_t(header.bytesPerPixel) * size_t(header.bytesPerPixel);
    for (uint64_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < rowSize; x += piece) {
            const size_t length = rowSize - x < piece ? rowSize - x : piece;
            const ReadFileStatus read = DecodeBlock(stream, &cursor, block, length);
            if (read != ReadFileOk)
                return {read, false};
            if (!WriteRowsBackwardAt(out, dataOffset + (height - 1 - y) * rowSize + x, block,
                                     length, 1))
                return {ReadFileOk, false};
        }
    }
    return {ReadFileOk, true};
}

// The whole picture, top-down as the viewer's surface holds it.
ReadFileStatus DecodeWhole(QmgStream* stream, LargeBlock* picture, bool* noMemory) {
    if (!AllocateLargeBlock(picture, stream->header.pixelBytes)) {
        *noMemory = true;
        return ReadFileNoMemory;
    }
    qmg_run_cursor cursor = QMG_RUN_CURSOR_INIT;
    const ReadFileStatus read =
        DecodeBlock(stream, &cursor, picture->bytes, stream->header.pixelBytes);
    if (read != ReadFileOk)
        FreeLargeBlock(picture);
    return read;
}

// For an output written in order: the whole picture, then the viewer's own
// writer.
DecodeOutcome WriteBmpWhole(QmgStream* stream, FILE* out, bool* noMemory) {
    LargeBlock picture;
    const ReadFileStatus read = DecodeWhole(stream, &picture, noMemory);
    if (read != ReadFileOk)
        return {read, false};
    uint8_t bitmapInfo[BitmapInfoHeaderSize + QMG_PALETTE_SIZE];
    PutSurfaceInfo(*stream, bitmapInfo, true);
    const bool written = WriteBmpStream(out, bitmapInfo, picture.bytes, stream->header.height);
    FreeLargeBlock(&picture);
    return {read, written};
}

DecodeOutcome WriteBmp(QmgStream* stream, FILE* out, bool* noMemory) {
    if (!StreamIsPositionable(out))
        return WriteBmpWhole(stream, out, noMemory);
    // A small picture takes a small block, which the heap of the thread
    // gives without asking the system for memory (and without the
    // system's lock on it, which threads converting side by side share).
    const size_t blockSize =
        stream->header.pixelBytes < BlockSize ? stream->header.pixelBytes : BlockSize;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(blockSize));
    if (block == nullptr) {
        *noMemory = true;
        return {ReadFileNoMemory, false};
    }
    const DecodeOutcome outcome = WriteBmpInBlocks(stream, out, block, blockSize);
    std::free(block);
    return outcome;
}

// The decoding behind a PNG output: its rows, made as the encoder asks for
// them, top row first.
struct PngRows {
    QmgStream* stream;
    qmg_run_cursor cursor;
    ReadFileStatus read;
};

bool FillPngRows(void* context, int32_t, int32_t count, uint8_t* out) {
    PngRows* rows = static_cast<PngRows*>(context);
    rows->read = DecodeBlock(rows->stream, &rows->cursor, out,
                             size_t(count) * size_t(rows->stream->header.rowSize));
    return rows->read == ReadFileOk;
}

// A PNG output: the encoder takes the rows a band at a time as they are
// decoded, or (where it compresses bands side by side) the records of each
// band, so nothing of the picture's size is held.
struct PngJob {
    const PngOutput* picture;
    const PngRows* rows;
    const QmgBands* bands;
    const char* source;
    ToolReport* report;
};

OutputBody WritePngBody(FILE* out, void* context) {
    const PngJob* job = static_cast<const PngJob*>(context);
    if (EncodePngStream(out, *job->picture))
        return OutputBodyWritten;
    // A read that failed midway is the source's failure, not the output's.
    const ReadFileStatus read = job->rows->read != ReadFileOk ? job->rows->read : job->bands->read;
    if (read == ReadFileOk)
        return OutputBodyWriteFailed;
    ReportReadFailure(job->report, read, job->source);
    return OutputBodySourceFailed;
}

bool DecodePng(QmgStream* stream, const char* source, const char* target, OutputRule rule,
               unsigned threads, ToolReport* report) {
    const QmgStreamHeader& header = stream->header;
    PngRows rows = {stream, QMG_RUN_CURSOR_INIT, ReadFileOk};
    QmgBands bands;
    BeginQmgBands(&bands, stream);
    const PngOutput output = {header.depth, header.width, header.height, stream->palette, nullptr,
                              FillPngRows,  &rows,        NextQmgBand,   &bands,          threads};
    PngJob job = {&output, &rows, &bands, source, report};
    return WriteToolOutput(target, rule, source, report, WritePngBody, &job);
}

// A BMP output, and what made its source fail.
struct BmpJob {
    QmgStream* stream;
    const char* source;
    ToolReport* report;
};

OutputBody WriteBmpBody(FILE* out, void* context) {
    BmpJob* job = static_cast<BmpJob*>(context);
    bool noMemory = false;
    const DecodeOutcome outcome = WriteBmp(job->stream, out, &noMemory);
    if (outcome.written)
        return OutputBodyWritten;
    if (noMemory)
        ReportFailure(job->report, ErrMemory, nullptr, job->source);
    else if (outcome.read != ReadFileOk)
        ReportReadFailure(job->report, outcome.read, job->source);
    else
        return OutputBodyWriteFailed;
    return OutputBodySourceFailed;
}

} // namespace

bool DecodeFile(const char* source, const char* target, bool force, bool png, unsigned threads,
                ToolReport* report) {
    QmgStream stream;
    qmg_status headerStatus = QMG_OK;
    const ReadFileStatus opened = OpenQmgStream(&stream, source, &headerStatus);
    if (opened != ReadFileOk) {
        ReportQmgReadFailure(report, opened, headerStatus, source);
        return false;
    }
    const OutputRule rule = force ? OutputReplacing : OutputNew;
    bool written = false;
    if (OutputMayBeWritten(target, rule, source, report)) {
        if (png) {
            written = DecodePng(&stream, source, target, rule, threads, report);
        } else {
            BmpJob job = {&stream, source, report};
            written = WriteToolOutput(target, rule, source, report, WriteBmpBody, &job);
        }
    }
    CloseQmgStream(&stream);
    return written;
}
