#include "tools/qmgtool/qmg_stream.h"

#include <cstdlib>
#include <cstring>

namespace {

// Large enough that reads cost little per byte, small enough to stay in the
// processor's caches beside a block of decoded rows.
constexpr size_t ChunkSize = size_t(1) << 20;

// Records of a large file are taken where they lie in the page cache, a
// window at a time, instead of being copied into the chunk buffer; the
// window before is given back, so only one window's pages are held. A small
// file is read: mapping it costs more than the copy. Windows of 4 MiB were
// slower than those of 1 or 2 MiB (they and the block of rows no longer stay
// in the caches together) and held 3 MiB more.
constexpr size_t WindowSize = size_t(1) << 20;
constexpr uint64_t SmallestMapped = uint64_t(256) << 10;
static_assert(ChunkSize <= QmgStreamPieceBytes && WindowSize <= QmgStreamPieceBytes,
              "a piece of records is a chunk or a window");

size_t RecordSize(const QmgStream& stream) {
    return stream.header.depth == 8 ? 2 : 4;
}

// The next window of the records, from the first byte not taken (the start
// of a cut record included) on. Pages hold whole records (records start at
// even offsets, 4-byte ones at multiples of 4), but a window need not begin
// at a page.
ReadFileStatus FillFromMapping(QmgStream* stream, size_t recordSize) {
    const uint64_t from = stream->runsRead - (stream->filled - stream->begin);
    const uint64_t left = stream->runsLimit - from;
    const size_t count = left < WindowSize ? size_t(left) : WindowSize;
    if (count == 0 || !MapInputFileWindow(&stream->input, stream->header.runsOffset + from, count,
                                          &stream->window)) {
        stream->buffer = nullptr;
        stream->begin = stream->end = stream->filled = 0;
        if (count != 0)
            return ReadFileShort;
        stream->ended = true;
        return ReadFileOk;
    }
    stream->buffer = const_cast<uint8_t*>(stream->window.bytes);
    stream->begin = 0;
    stream->filled = count;
    stream->end = count / recordSize * recordSize;
    stream->runsRead = from + count;
    stream->ended = stream->runsRead == stream->runsLimit;
    return ReadFileOk;
}

// The header and palette: as many bytes as the library asks for, read one
// piece after the other, since the header says whether a palette follows.
// A file shorter than it needs is judged by what it holds; a file of known
// size that holds them but gives fewer was cut while it was read.
ReadFileStatus ReadQmgHead(QmgStream* stream, qmg_status* headerStatus) {
    size_t got = 0;
    size_t needed = QMG_HEADER_SIZE;
    qmg_info info = QMG_INFO_INIT;
    for (;;) {
        size_t more = 0;
        if (ReadInputFile(&stream->input, stream->head + got, needed - got, &more) != InputFileOk)
            return ReadFileShort;
        got += more;
        *headerStatus = qmg_read_header(stream->head, got, &info, &needed);
        const bool wantsMore =
            (*headerStatus == QMG_ERR_HEADER_SIZE || *headerStatus == QMG_ERR_PALETTE_SIZE) &&
            needed > got;
        if (!wantsMore || more == 0)
            break;
    }
    if (*headerStatus == QMG_OK) {
        stream->header.depth = info.depth;
        stream->header.width = int32_t(info.width);
        stream->header.height = int32_t(info.height);
        stream->header.bytesPerPixel = info.depth / 8;
        stream->header.rowSize = stream->header.width * stream->header.bytesPerPixel;
        stream->header.pixelBytes = size_t(info.pixel_bytes);
        stream->header.runsOffset = info.header_size;
        stream->palette = info.depth == 8 ? stream->head + QMG_HEADER_SIZE : nullptr;
        return ReadFileOk;
    }
    if (stream->input.size != InputSizeUnknown && needed > got && stream->input.size >= needed) {
        *headerStatus = QMG_OK;
        return ReadFileShort;
    }
    return ReadFileBadHeader;
}

} // namespace

ReadFileStatus OpenQmgStream(QmgStream* stream, const char* path, qmg_status* headerStatus) {
    std::memset(stream, 0, sizeof *stream);
    stream->input.handle = -1;
    *headerStatus = QMG_OK;
    const bool standardInput = std::strcmp(path, StandardInputName) == 0;
    const InputFileStatus opened =
        standardInput ? OpenStandardInput(&stream->input) : OpenInputFile(&stream->input, path);
    if (opened != InputFileOk) {
        stream->input.handle = -1;
        return ReadStatusOfInput(opened);
    }
    ReadFileStatus status = ReadQmgHead(stream, headerStatus);
    if (status == ReadFileOk) {
        stream->runsLimit = stream->input.size == InputSizeUnknown
                                ? InputSizeUnknown
                                : stream->input.size - stream->header.runsOffset;
        // Where the file cannot be mapped (a file system without it), it
        // is read from where the header ended.
        stream->mapped = stream->input.owned && stream->runsLimit != InputSizeUnknown &&
                         stream->runsLimit >= SmallestMapped &&
                         FillFromMapping(stream, RecordSize(*stream)) == ReadFileOk;
    }
    if (status == ReadFileOk && !stream->mapped) {
        // A small file takes a buffer of its own size, from the thread's
        // heap rather than from the system.
        stream->capacity = stream->runsLimit < ChunkSize ? size_t(stream->runsLimit) : ChunkSize;
        if (stream->capacity < 4)
            stream->capacity = 4;
        stream->buffer = static_cast<uint8_t*>(std::malloc(stream->capacity));
        if (stream->buffer == nullptr)
            status = ReadFileNoMemory;
    }
    if (status != ReadFileOk)
        CloseQmgStream(stream);
    return status;
}

ReadFileStatus FillQmgStream(QmgStream* stream) {
    const size_t recordSize = RecordSize(*stream);
    if (QmgStreamCut(*stream))
        return ReadFileShort;
    if (stream->end > stream->begin || stream->ended)
        return ReadFileOk;
    if (stream->mapped)
        return FillFromMapping(stream, recordSize);
    // The bytes of a cut record move to the front, ahead of the next read.
    const size_t kept = stream->filled - stream->begin;
    std::memmove(stream->buffer, stream->buffer + stream->begin, kept);
    stream->begin = 0;
    stream->filled = kept;
    while (stream->filled < recordSize && !stream->ended) {
        size_t wanted = stream->capacity - stream->filled;
        if (stream->runsLimit != InputSizeUnknown && stream->runsLimit - stream->runsRead < wanted)
            wanted = size_t(stream->runsLimit - stream->runsRead);
        size_t got = 0;
        if (wanted != 0 && ReadInputFile(&stream->input, stream->buffer + stream->filled, wanted,
                                         &got) != InputFileOk)
            return ReadFileShort;
        stream->runsRead += got;
        stream->filled += got;
        if (got < wanted && stream->runsLimit != InputSizeUnknown)
            return ReadFileShort; // the file is shorter than when it was opened
        if (got < wanted || stream->runsRead == stream->runsLimit)
            stream->ended = true;
    }
    // Only whole records are handed out; the start of a cut one waits.
    stream->end = stream->filled / recordSize * recordSize;
    return ReadFileOk;
}

size_t QmgStreamPartialBytes(const QmgStream& stream) {
    return stream.ended ? stream.filled - stream.end : 0;
}

void CloseQmgStream(QmgStream* stream) {
    if (stream->mapped)
        UnmapInputFileWindow(&stream->window);
    else
        std::free(stream->buffer);
    stream->buffer = nullptr;
    if (stream->input.handle != -1)
        CloseInputFile(&stream->input);
}
