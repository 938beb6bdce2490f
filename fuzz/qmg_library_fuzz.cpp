// Fuzz target of libqmg's interface as a program calls it: the header fed a
// byte at a time, the records counted in pieces, the rows decoded in random
// layouts, blocks of rows (each in memory of its own, rows stored either
// way up, with padding that must stay untouched) and pieces of input, at
// full size and at reduced sizes, each against the whole-buffer decode and
// an obvious reading of the file. What the target makes is capped, as the
// caller's limit (qmg_decoder_set_limit) caps it, so that each input costs
// about the same whatever size its header claims. Built for libFuzzer with
// clang, or with replay_main.cpp to run a corpus anywhere.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "libqmg/qmg.h"
#include "tests/support/qmg_reference.h"

namespace {

// Full size up to this many pixels (16 KiB in four bytes each); reduced
// sizes up to this many output pixels and MaxReducedWork sums (below); the
// obvious area average up to MaxReferencePixels source pixels. Whatever the
// size, the records of an input cover only so many pixels, and the rows
// that no run reaches are summed together.
constexpr uint64_t MaxFullPixels = 4096;
constexpr uint64_t MaxReducedPixels = 4096;
constexpr uint64_t MaxReducedWork = uint64_t(1) << 16;
constexpr uint64_t MaxReferencePixels = 16384;

// The sums that a reduced size keeps up to date for each output row: one a
// source column where the library sums decoded bands (rows of at most a
// mebibyte, and few enough source rows in one output row), else one an
// output column.
CHECKING_CODE uint64_t ReducedWork(const qmg_info& info, uint32_t width, uint32_t height) {
    const uint64_t rowBytes = uint64_t(info.width) * uint64_t(info.depth / 8);
    const uint64_t rowsInOne = info.height / height + 1;
    const bool bands =
        rowBytes <= (uint64_t(1) << 20) && rowsInOne <= (info.depth == 8 ? 8223 : UINT32_MAX / 255);
    return uint64_t(bands ? info.width : width) * height;
}

CHECKING_CODE uint32_t NextRandom(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

// The input in pieces of 1 to maxPiece bytes, each in a buffer of its own;
// the end marked with the last bytes or, now and then, on an empty piece.
struct Pieces {
    const uint8_t* file;
    size_t size, handed, maxPiece;
    std::vector<uint8_t> piece;
    qmg_input input;
    uint32_t* random;
};

CHECKING_CODE void NextPiece(Pieces* p) {
    Require(p->input.pos == p->input.size, "more input asked for before all was taken");
    Require(!p->input.end, "more input asked for after the end");
    const size_t size = std::min(p->size - p->handed, 1 + NextRandom(p->random) % p->maxPiece);
    p->piece.assign(p->file + p->handed, p->file + p->handed + size);
    p->handed += size;
    const bool last = p->handed == p->size && (size == 0 || NextRandom(p->random) % 4 != 0);
    p->input = {p->piece.data(), p->piece.size(), 0, last};
}

CHECKING_CODE Pieces StartPieces(const uint8_t* data, size_t size, size_t maxPiece,
                                 uint32_t* random) {
    Pieces p = {data, size, 0, maxPiece, {}, {nullptr, 0, 0, 0}, random};
    NextPiece(&p);
    return p;
}

// A decoder that has read the header from `p`, or null after `expected`.
CHECKING_CODE qmg_decoder* ReadHeader(Pieces* p, qmg_status expected, qmg_info* info,
                                      uint64_t limit) {
    qmg_decoder* decoder = qmg_decoder_new();
    Require(decoder != nullptr, "no decoder");
    Require(qmg_decoder_set_limit(decoder, limit) == QMG_OK, "the limit");
    qmg_status status;
    while ((status = qmg_decoder_read_header(decoder, &p->input, info)) == QMG_NEED_INPUT)
        NextPiece(p);
    Require(status == expected, "the header read in pieces is judged otherwise");
    if (status == QMG_OK)
        return decoder;
    Require(qmg_decoder_read_header(decoder, &p->input, info) == status, "a refusal is final");
    qmg_decoder_free(decoder);
    return nullptr;
}

// Decodes the rest of `p` with `options` in blocks of 1 to maxBlock rows.
CHECKING_CODE std::vector<uint8_t> DecodeInBlocks(Pieces* p, qmg_decoder* decoder,
                                                  const qmg_decode_options& options,
                                                  uint32_t height, uint32_t maxBlock) {
    Require(qmg_decoder_start(decoder, &options) == QMG_OK, "the options");
    const size_t rowBytes = size_t(options.width) * size_t(qmg_layout_bytes(options.layout));
    const size_t step = rowBytes + NextRandom(p->random) % 4;
    const bool bottomUp = NextRandom(p->random) % 2 == 0;
    std::vector<uint8_t> packed;
    for (uint32_t top = 0; top < height;) {
        const uint32_t count = std::min(height - top, 1 + NextRandom(p->random) % maxBlock);
        std::vector<uint8_t> block(step * count, 0xA5);
        qmg_rows rows = {bottomUp ? &block[step * (count - 1)] : block.data(),
                         bottomUp ? -ptrdiff_t(step) : ptrdiff_t(step), count, 0};
        qmg_status status;
        while ((status = qmg_decoder_rows(decoder, &p->input, &rows)) == QMG_NEED_INPUT)
            NextPiece(p);
        Require(status == QMG_OK && rows.pos == count, "a block of rows");
        for (uint32_t y = 0; y < count; ++y) {
            const uint8_t* row = &block[step * (bottomUp ? count - 1 - y : y)];
            packed.insert(packed.end(), row, row + rowBytes);
            for (size_t at = rowBytes; at < step; ++at)
                Require(row[at] == 0xA5, "a byte after a row was written");
        }
        top += count;
        Require(qmg_decoder_done(decoder) == (top == height), "done with the last row");
    }
    return packed;
}

CHECKING_CODE qmg_decode_options Options(qmg_layout layout, uint32_t width, uint32_t height) {
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = layout;
    options.width = width;
    options.height = height;
    return options;
}

CHECKING_CODE std::vector<uint8_t> DecodeWhole(const uint8_t* data, size_t size,
                                               const qmg_decode_options& options, uint32_t height) {
    const size_t rowBytes = size_t(options.width) * size_t(qmg_layout_bytes(options.layout));
    std::vector<uint8_t> pixels(rowBytes * height, 0xA5);
    Require(qmg_decode_memory(data, size, &options, pixels.data(), ptrdiff_t(rowBytes), nullptr) ==
                QMG_OK,
            "the whole-buffer decode");
    return pixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t random = uint32_t(size) * 2654435761u ^ 0x9E3779B9u;
    for (size_t at = 0; at < size && at < 16; ++at)
        random = random * 31 + data[at];
    random |= 1;

    qmg_info info = QMG_INFO_INIT;
    size_t needed = 0;
    const qmg_status status = qmg_read_header(data, size, &info, &needed);
    Pieces bytes = StartPieces(data, size, 1, &random);
    qmg_decoder* decoder = ReadHeader(&bytes, status, &info, 0);
    if (decoder == nullptr) {
        Require(std::strcmp(qmg_strerror(status), "unknown error") != 0, "a refusal has a text");
        return 0;
    }
    Require(needed == info.header_size &&
                bytes.handed - bytes.input.size + bytes.input.pos == info.header_size,
            "the header takes exactly its bytes");
    qmg_decoder_free(decoder);
    const uint64_t area = uint64_t(info.width) * info.height;
    const size_t bpp = size_t(info.depth / 8);

    // The summary from pieces, against the records counted one by one.
    {
        Pieces p = StartPieces(data, size, 1 + NextRandom(&random) % 64, &random);
        qmg_decoder* d = ReadHeader(&p, QMG_OK, &info, 0);
        qmg_summary summary = QMG_SUMMARY_INIT;
        qmg_status counted;
        while ((counted = qmg_decoder_summarise(d, &p.input, &summary)) == QMG_NEED_INPUT)
            NextPiece(&p);
        const ReferenceRunSummary reference =
            ReferenceSummary(data + info.header_size, size - info.header_size, bpp, area);
        Require(counted == QMG_OK && summary.records == reference.records &&
                    summary.pixels_covered == reference.pixelsCovered &&
                    (summary.partial_record != 0) == reference.partialRecord &&
                    (summary.runs_cut != 0) == reference.runsCut,
                "the summary");
        qmg_decoder_free(d);
    }

    // The caller's limit refuses what is larger.
    if (area <= MaxFullPixels && NextRandom(&random) % 8 == 0) {
        Pieces p = StartPieces(data, size, size + 1, &random);
        Require(ReadHeader(&p, QMG_ERR_LIMIT, &info, area - 1) == nullptr, "the limit");
    }

    // Full size, in a layout the depth takes.
    if (area <= MaxFullPixels) {
        const qmg_layout layout =
            qmg_layout(info.depth == 8 ? NextRandom(&random) % 5 : 1 + NextRandom(&random) % 4);
        const qmg_decode_options options = Options(layout, info.width, info.height);
        const std::vector<uint8_t> expected = ReferencePixels(data, size, layout);
        Require(DecodeWhole(data, size, options, info.height) == expected,
                "the whole-buffer decode differs from the reference");
        Pieces p = StartPieces(data, size, 1 + NextRandom(&random) % 300, &random);
        qmg_decoder* d = ReadHeader(&p, QMG_OK, &info, MaxFullPixels);
        Require(DecodeInBlocks(&p, d, options, info.height, 1 + NextRandom(&random) % 8) ==
                    expected,
                "decoding in blocks differs from the reference");
        qmg_decoder_free(d);
    }

    // A reduced size, one that fits a square or any other.
    uint32_t width = 0, height = 0;
    if (NextRandom(&random) % 2 == 0) {
        qmg_fit_size(info.width, info.height, 1 + NextRandom(&random) % 64, &width, &height);
    } else {
        width = 1 + NextRandom(&random) % info.width;
        height = 1 + NextRandom(&random) % info.height;
    }
    if (uint64_t(width) * height <= MaxReducedPixels &&
        ReducedWork(info, width, height) <= MaxReducedWork) {
        const qmg_layout layout = qmg_layout(1 + NextRandom(&random) % 4);
        const qmg_decode_options options = Options(layout, width, height);
        const std::vector<uint8_t> whole = DecodeWhole(data, size, options, height);
        if (area <= MaxReferencePixels)
            Require(whole ==
                        FromBgr(ReferenceAreaAverage(ReferencePixels(data, size, QMG_LAYOUT_BGR),
                                                     info.width, info.height, width, height),
                                layout),
                    "the reduced size differs from the reference");
        Pieces p = StartPieces(data, size, 1 + NextRandom(&random) % 300, &random);
        qmg_decoder* d = ReadHeader(&p, QMG_OK, &info, 0);
        Require(DecodeInBlocks(&p, d, options, height, 1 + NextRandom(&random) % 8) == whole,
                "a reduced size in blocks differs from the whole-buffer one");
        qmg_decoder_free(d);
    }
    return 0;
}
