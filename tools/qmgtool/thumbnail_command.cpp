// qmgtool thumbnail: the records are read a piece at a time, by one reader
// for each part of the picture that a thread shrinks, so that what the
// program holds is the thumbnail and a few pieces of the file, whatever the
// file's size. A file whose records fit into one piece is read whole.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/error_text.h"
#include "image/qmg_format.h"
#include "tools/formats/file_at.h"
#include "tools/qmgtool/png_output.h"
#include "tools/qmgtool/qmg_stream.h"
#include "tools/qmgtool/thumbnail_scale.h"
#include "tools/qmgtool/tool_commands.h"

namespace {

// Bytes of records that one reader reads at a time: enough that a read
// costs little per byte, few enough that the pieces of eight readers stay
// small beside the program.
constexpr size_t ReaderPieceBytes = size_t(256) << 10;

// The records of one QMG file for the scaler's readers. A regular file is
// read where each reader stands, with positioned reads that leave the
// file's position alone, so that readers on several threads share the
// one open file; anything else (standard input) has one reader, which
// reads on through the stream that read the header.
struct FileRecords {
    QmgStream* stream;
    bool streamTaken;
    size_t recordSize;
    std::atomic<bool> failed; // a reader could not read its records whole
};

struct FileReader {
    FileRecords* file;
    uint64_t at;      // bytes of records read so far (positioned reads)
    uint8_t* piece;   // ReaderPieceBytes, or null when reading on through the stream
    size_t handedOut; // bytes of the piece handed out last, taken before the next
};

void* OpenReader(void* context, uint64_t offset) {
    FileRecords* file = static_cast<FileRecords*>(context);
    const bool positioned = file->stream->runsLimit != InputSizeUnknown;
    if (!positioned && (file->streamTaken || offset != 0))
        return nullptr;
    FileReader* reader = new (std::nothrow) FileReader{file, offset, nullptr, 0};
    if (reader == nullptr)
        return nullptr;
    if (!positioned) {
        file->streamTaken = true;
        return reader;
    }
    reader->piece = static_cast<uint8_t*>(std::malloc(ReaderPieceBytes));
    if (reader->piece != nullptr)
        return reader;
    delete reader;
    return nullptr;
}

bool NextRecords(void* opened, const uint8_t** records, size_t* size) {
    FileReader* reader = static_cast<FileReader*>(opened);
    FileRecords* file = reader->file;
    QmgStream* stream = file->stream;
    if (reader->piece == nullptr) {
        TakeQmgStreamRecords(stream, reader->handedOut);
        reader->handedOut = 0;
        if (FillQmgStream(stream) != ReadFileOk) {
            file->failed = true;
            return false;
        }
        if (QmgStreamRecordBytes(*stream) == 0)
            return false;
        *records = QmgStreamRecords(*stream);
        *size = reader->handedOut = QmgStreamRecordBytes(*stream);
        return true;
    }
    // Whole records only: a partial one at the end is never handed out.
    const uint64_t left = stream->runsLimit - reader->at;
    const size_t count = size_t(left < ReaderPieceBytes ? left : ReaderPieceBytes) /
                         file->recordSize * file->recordSize;
    if (count == 0)
        return false;
    // A file that has become shorter since it was opened fails the read.
    if (!ReadInputFileAt(&stream->input, stream->header.runsOffset + reader->at, reader->piece,
                         count)) {
        file->failed = true;
        return false;
    }
    reader->at += count;
    *records = reader->piece;
    *size = count;
    return true;
}

void CloseReader(void* opened) {
    FileReader* reader = static_cast<FileReader*>(opened);
    std::free(reader->piece);
    delete reader;
}

// Shrinks the picture of `stream` into `thumbnail`; on false the failure
// is in *read (the source could not be read whole) or else is one of
// memory.
bool ScaleStream(QmgStream* stream, uint8_t* thumbnail, int32_t thumbWidth, int32_t thumbHeight,
                 ReadFileStatus* read) {
    FileRecords file;
    file.stream = stream;
    file.streamTaken = false;
    file.recordSize = stream->header.depth == 8 ? 2 : 4;
    file.failed = false;
    const bool positioned = stream->runsLimit != InputSizeUnknown;
    const RecordSupply supply = {
        &file,      positioned,  positioned ? ReaderPieceBytes : QmgStreamPieceBytes,
        OpenReader, NextRecords, CloseReader};
    ThumbnailSource picture = {nullptr,
                               0,
                               stream->header.depth,
                               stream->palette,
                               stream->header.width,
                               stream->header.height,
                               &supply};
    // Records that fit into one piece are read at once, and shared by all.
    *read = ReadFileOk;
    if (!stream->mapped && positioned && stream->runsLimit <= ReaderPieceBytes) {
        *read = FillQmgStream(stream);
        if (*read != ReadFileOk)
            return false;
        if (stream->ended) {
            picture.runs = QmgStreamRecords(*stream);
            picture.runsSize = QmgStreamRecordBytes(*stream);
            picture.supply = nullptr;
        }
    }
    const bool scaled = ScaleByAreaAverage(picture, thumbnail, thumbWidth, thumbHeight);
    if (file.failed || QmgStreamCut(*stream))
        *read = ReadFileShort;
    return scaled && *read == ReadFileOk;
}

} // namespace

bool ThumbnailFile(const char* source, const char* target, int size, OutputRule rule,
                   ToolReport* report) {
    QmgStream stream;
    QmgHeaderStatus headerStatus = QmgHeaderOk;
    const ReadFileStatus opened = OpenQmgStream(&stream, source, &headerStatus);
    if (opened != ReadFileOk) {
        ReportQmgReadFailure(report, opened, headerStatus, source);
        return false;
    }
    // Written into in place, an existing regular file is as good a target as
    // one that may be replaced.
    if (!OutputMayBeWritten(target, rule != OutputNew, source, report)) {
        CloseQmgStream(&stream);
        return false;
    }

    int32_t thumbWidth = 0;
    int32_t thumbHeight = 0;
    ThumbnailSize(stream.header.width, stream.header.height, size, &thumbWidth, &thumbHeight);
    uint8_t* thumbnail = static_cast<uint8_t*>(std::malloc(3 * size_t(thumbWidth) * thumbHeight));
    ReadFileStatus read = ReadFileOk;
    const bool scaled =
        thumbnail != nullptr && ScaleStream(&stream, thumbnail, thumbWidth, thumbHeight, &read);
    CloseQmgStream(&stream);
    if (!scaled) {
        std::free(thumbnail);
        if (read != ReadFileOk)
            ReportReadFailure(report, read, source);
        else
            ReportFailure(report, ErrMemory, nullptr, source);
        return false;
    }
    const PngOutput output = {24,      thumbWidth, thumbHeight, nullptr, thumbnail,
                              nullptr, nullptr,    nullptr,     nullptr, 1};
    const bool written =
        rule == OutputInPlace
            ? WritePngInPlace(target, output, source, report)
            : WritePngOutput(target, output, rule == OutputReplacing, source, report);
    std::free(thumbnail);
    return written;
}
