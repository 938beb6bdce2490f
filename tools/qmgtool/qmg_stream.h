#pragma once
// Reading a QMG file a block at a time: the header and palette first, read
// and checked before anything else, then the run records in chunks, each
// chunk holding whole records only (a record that a read cuts waits for the
// next chunk). Nothing of the picture's or the file's size is held.

#include <cstddef>
#include <cstdint>

#include "image/input_file.h"
#include "tools/qmgtool/file_window.h"
#include "libqmg/qmg.h"
#include "tools/qmgtool/tool_files.h"

// The most bytes of records that a stream holds at once: a chunk read, or
// a mapped window.
constexpr size_t QmgStreamPieceBytes = size_t(1) << 20;

// What the library's header check says of the picture, in the sizes that
// the writers use.
struct QmgStreamHeader {
    int32_t depth;         // 8 or 24
    int32_t width;         // pixels
    int32_t height;        // pixels
    int32_t bytesPerPixel; // 1 or 3
    int32_t rowSize;       // width x bytesPerPixel
    size_t pixelBytes;     // rowSize x height, at most INT32_MAX
    size_t runsOffset;     // 1036 at depth 8, 12 at depth 24
};

struct QmgStream {
    InputFile input;
    QmgStreamHeader header;                           // on ReadFileOk
    uint8_t head[QMG_HEADER_SIZE + QMG_PALETTE_SIZE]; // the header as read, runsOffset bytes
    const uint8_t* palette;                           // depth 8: the file's palette, in `head`
    uint8_t* buffer; // the chunk buffer, owned; or the mapped window's bytes
    size_t capacity;
    size_t begin; // whole records not yet taken: buffer[begin, end)
    size_t end;
    size_t filled;      // buffer[end, filled): the start of a record that a read cut
    uint64_t runsRead;  // bytes of run records read so far, partial ones included
    uint64_t runsLimit; // bytes of runs the file holds, or InputSizeUnknown
    bool ended;         // nothing more comes from the file
    bool mapped;        // the records are read where they lie in the file, a window at a time
    InputFileWindow window;
};

// Opens `path` (standard input for "-"), reads the header and palette and
// checks them with the library (qmg_read_header, which says how many bytes
// it needs once it has the first ones). On ReadFileOk the caller closes the
// stream with CloseQmgStream; on ReadFileBadHeader the reason is in
// *headerStatus; on every failure nothing is held.
ReadFileStatus OpenQmgStream(QmgStream* stream, const char* path, qmg_status* headerStatus);

// The whole records not yet taken.
inline const uint8_t* QmgStreamRecords(const QmgStream& stream) {
    return stream.buffer + stream.begin;
}
inline size_t QmgStreamRecordBytes(const QmgStream& stream) {
    return stream.end - stream.begin;
}

// Marks `bytes` of the records as taken.
inline void TakeQmgStreamRecords(QmgStream* stream, size_t bytes) {
    stream->begin += bytes;
}

// Reads the next chunk once every whole record is taken. Returns ReadFileOk
// with at least one whole record waiting, or with none once the file has
// ended (stream->ended); ReadFileShort when reading failed or a file of
// known size ended early (also when a mapped file shrank beneath the records
// handed out before: see QmgStreamCut).
ReadFileStatus FillQmgStream(QmgStream* stream);

// Whether a mapped file shrank beneath the records handed out (which then
// read as zero): a reader checks this once it has used the records, before it
// trusts what it made of them.
inline bool QmgStreamCut(const QmgStream& stream) {
    return stream.mapped && InputFileWindowCut(stream.window);
}

// The bytes that follow the last whole record, once the file has ended.
size_t QmgStreamPartialBytes(const QmgStream& stream);

void CloseQmgStream(QmgStream* stream);
