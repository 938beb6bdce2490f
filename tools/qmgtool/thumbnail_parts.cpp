#include "tools/qmgtool/thumbnail_parts.h"

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "libqmg/qmg.h"
#include "tools/formats/file_at.h"

namespace {

// Bytes of records that one part reads at a time: enough that a read costs
// little per byte, few enough that the pieces of eight parts stay small.
constexpr size_t PartPieceBytes = size_t(256) << 10;

// Where one part begins: its first source row, the offset of its first
// record among the records, and what the run cut before it still owes.
struct PartStart {
    uint32_t row;
    uint64_t offset;
    qmg_run_cursor cursor;
};

// What a part's thread reduces, and how it went.
struct PartJob {
    const QmgStream* stream;
    PartStart start;
    uint32_t rows;      // source rows of the part
    uint64_t endOffset; // records of the part end here (the last one may be cut)
    uint8_t* out;       // its first output row in the thumbnail
    uint32_t thumbWidth;
    uint32_t thumbRows; // output rows of the part
    bool readFailed;
    bool failed;
};

uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b) {
    while (b != 0) {
        const uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// The rows on which a part may begin: where an output row begins (row x
// thumbHeight a multiple of height), on a multiple of 4, as the part's
// height must be.
uint64_t PartUnit(uint32_t height, uint32_t thumbHeight) {
    const uint64_t unit = height / GreatestCommonDivisor(height, thumbHeight);
    return unit % 4 == 0 ? unit : unit % 2 == 0 ? 2 * unit : 4 * unit;
}

// Feeds `bytes` to the part's decoder: the rows it makes go to the part's
// output rows.
qmg_status Feed(qmg_decoder* decoder, const uint8_t* bytes, size_t size, bool end, qmg_rows* rows) {
    qmg_input input = {bytes, size, 0, end ? 1 : 0};
    return qmg_decoder_rows(decoder, &input, rows);
}

// The part as a picture of its own: a header of its size, the palette, a
// record for the pixels that the cut run owes, then its records.
void ReducePart(PartJob* job) {
    const QmgStream& stream = *job->stream;
    const int depth = stream.header.depth;
    uint8_t head[QMG_HEADER_SIZE + QMG_PALETTE_SIZE];
    std::memcpy(head, stream.head, stream.header.runsOffset);
    const uint32_t heightField = job->rows / 4;
    for (int at = 0; at < 4; ++at)
        head[8 + at] = uint8_t(heightField >> (8 * at));
    qmg_decoder* decoder = qmg_decoder_new();
    uint8_t* piece = static_cast<uint8_t*>(std::malloc(PartPieceBytes));
    qmg_input headInput = {head, stream.header.runsOffset, 0, 0};
    qmg_info info = QMG_INFO_INIT;
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = QMG_LAYOUT_BGR;
    options.width = job->thumbWidth;
    options.height = job->thumbRows;
    job->failed = decoder == nullptr || piece == nullptr ||
                  qmg_decoder_read_header(decoder, &headInput, &info) != QMG_OK ||
                  qmg_decoder_start(decoder, &options) != QMG_OK;
    qmg_rows rows = {job->out, ptrdiff_t(3) * ptrdiff_t(job->thumbWidth), job->thumbRows, 0};
    const size_t recordSize = depth == 8 ? 2 : 4;
    if (!job->failed && job->start.cursor.left > 0) {
        // A run is at most 255 pixels, so what it owes is one record.
        uint8_t owed[4] = {job->start.cursor.colour[0], job->start.cursor.colour[1],
                           job->start.cursor.colour[2], 0};
        owed[recordSize - 1] = uint8_t(job->start.cursor.left);
        job->failed = Feed(decoder, owed, recordSize, false, &rows) > QMG_NEED_INPUT;
    }
    uint64_t at = job->start.offset;
    while (!job->failed && !qmg_decoder_done(decoder)) {
        const uint64_t left = job->endOffset - at;
        const size_t count = size_t(left < PartPieceBytes ? left : PartPieceBytes);
        if (count != 0 && !ReadInputFileAt(const_cast<InputFile*>(&stream.input),
                                           stream.header.runsOffset + at, piece, count)) {
            job->readFailed = true;
            break;
        }
        at += count;
        job->failed = Feed(decoder, count != 0 ? piece : head, count, at == job->endOffset, &rows) >
                      QMG_NEED_INPUT;
    }
    std::free(piece);
    qmg_decoder_free(decoder);
}

// Moves `at` on by `pixels` pixels over the file's records, counting them
// in pieces read at their place, as the parts read theirs: no read depends
// on the file's position, which the parts' reads may move (Windows). Where
// the records end, the rest of the picture has none.
ReadFileStatus WalkRecords(QmgStream* stream, uint8_t* piece, uint64_t pixels, PartStart* at) {
    const size_t recordSize = stream->header.depth == 8 ? 2 : 4;
    while (pixels > 0) {
        const uint64_t left = stream->runsLimit - at->offset;
        const size_t count =
            size_t(left < PartPieceBytes ? left : PartPieceBytes) / recordSize * recordSize;
        if (count == 0)
            return ReadFileOk;
        if (!ReadInputFileAt(&stream->input, stream->header.runsOffset + at->offset, piece, count))
            return ReadFileShort;
        size_t taken = 0;
        uint64_t covered = 0;
        qmg_runs_span(&at->cursor, stream->header.depth, piece, count, pixels, &taken, &covered);
        at->offset += taken;
        pixels -= covered;
    }
    return ReadFileOk;
}

} // namespace

unsigned ThumbnailParts(const QmgStream& stream, uint32_t thumbHeight, unsigned processors) {
    const uint32_t height = uint32_t(stream.header.height);
    // A picture of some million pixels is worth a few threads; a small one
    // would spend more on starting them.
    const bool large = uint64_t(stream.header.width) * height >= (uint64_t(1) << 20);
    if (!large || stream.runsLimit == InputSizeUnknown || processors < 2)
        return 1;
    const uint64_t units = height / PartUnit(height, thumbHeight);
    const uint64_t most = processors < MaxThumbnailThreads ? processors : MaxThumbnailThreads;
    return unsigned(units < most ? (units == 0 ? 1 : units) : most);
}

bool ScaleInParts(QmgStream* stream, uint8_t* thumbnail, uint32_t thumbWidth, uint32_t thumbHeight,
                  unsigned parts, ReadFileStatus* read, bool* noMemory) {
    *read = ReadFileOk;
    *noMemory = false;
    const uint32_t height = uint32_t(stream->header.height);
    const uint64_t unit = PartUnit(height, thumbHeight);
    const uint64_t units = height / unit;
    // Each part starts as soon as the walk over the records has found where
    // it ends, so that the first parts are shrunk while the walk goes on.
    uint8_t* piece = static_cast<uint8_t*>(std::malloc(PartPieceBytes));
    if (piece == nullptr) {
        *noMemory = true;
        return false;
    }
    std::vector<PartJob> jobs(parts);
    std::vector<std::thread> threads;
    std::vector<PartJob*> inline_;
    const qmg_run_cursor first = QMG_RUN_CURSOR_INIT;
    PartStart at = {0, 0, first};
    for (unsigned part = 0; part < parts && *read == ReadFileOk; ++part) {
        const PartStart start = at;
        const uint32_t endRow = uint32_t(units * (part + 1) / parts * unit);
        const bool last = part + 1 == parts;
        if (!last) {
            const uint64_t pixels = uint64_t(endRow - start.row) * uint64_t(stream->header.width);
            *read = WalkRecords(stream, piece, pixels, &at);
            at.row = endRow;
        }
        const uint32_t firstOut = uint32_t(uint64_t(start.row) * thumbHeight / height);
        const uint32_t endOut = uint32_t(uint64_t(endRow) * thumbHeight / height);
        // The last part takes the records to the file's end; each other one
        // ends after the record that its last row needs.
        jobs[part] = {stream,
                      start,
                      endRow - start.row,
                      last ? stream->runsLimit : at.offset,
                      thumbnail + size_t(firstOut) * 3 * thumbWidth,
                      thumbWidth,
                      endOut - firstOut,
                      false,
                      false};
        if (*read != ReadFileOk)
            break;
        if (last) {
            inline_.push_back(&jobs[part]);
            continue;
        }
        try {
            threads.emplace_back(ReducePart, &jobs[part]);
        } catch (const std::system_error&) {
            inline_.push_back(&jobs[part]); // shrunk on this thread instead
        }
    }
    if (*read == ReadFileOk)
        for (PartJob* job : inline_)
            ReducePart(job);
    for (std::thread& thread : threads)
        thread.join();
    std::free(piece);
    if (*read != ReadFileOk)
        return false;
    for (const PartJob& job : jobs) {
        if (job.readFailed)
            *read = ReadFileShort;
        else if (job.failed)
            *noMemory = true;
    }
    return *read == ReadFileOk && !*noMemory;
}
