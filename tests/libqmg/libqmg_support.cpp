/*
 * Runs one QMG file through the library in two ways, whole in memory and cut into random pieces,
 * and builds random files to feed either. Both decoders return rows without padding, so their
 * results for the same file and options can be compared byte for byte. The cuts of a streamed
 * decode depend on cuts.seed alone and can be repeated, while the file builder draws from the
 * caller's generator and moves it on.
 */
#include "libqmg_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

const LayoutCase AllLayouts[5] = {{QMG_LAYOUT_INDEX, "INDEX"},
                                  {QMG_LAYOUT_BGR, "BGR"},
                                  {QMG_LAYOUT_RGB, "RGB"},
                                  {QMG_LAYOUT_BGRA, "BGRA"},
                                  {QMG_LAYOUT_RGBA, "RGBA"}};

qmg_decode_options Options(qmg_layout layout, uint32_t width, uint32_t height, uint32_t flags) {
    // The initialiser comes first so that a field not assigned below keeps the library's default.
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = layout;
    options.width = width;
    options.height = height;
    options.flags = flags;
    return options;
}

std::vector<uint8_t> DecodeWhole(const std::vector<uint8_t>& file,
                                 const qmg_decode_options& options, qmg_status* status) {
    qmg_info info = QMG_INFO_INIT;
    *status = qmg_read_header(file.data(), file.size(), &info, nullptr);
    if (*status != QMG_OK)
        return {};
    // The buffer has to be sized before decoding, hence the header read above. Each side falls
    // back to the picture's own separately.
    const uint32_t width = options.width != 0 ? options.width : info.width;
    const uint32_t height = options.height != 0 ? options.height : info.height;
    const size_t rowBytes = size_t(width) * size_t(qmg_layout_bytes(options.layout));
    // The vector comes back even when the decode fails, so callers must look at *status before the
    // pixels.
    std::vector<uint8_t> pixels(rowBytes * height, 0xA5);
    *status = qmg_decode_memory(file.data(), file.size(), &options, pixels.data(),
                                ptrdiff_t(rowBytes), nullptr);
    return pixels;
}

std::vector<uint8_t> DecodeStreamed(const std::vector<uint8_t>& file,
                                    const qmg_decode_options& options, const StreamCuts& cuts,
                                    qmg_status* status) {
    std::mt19937 random(cuts.seed);
    // Gives 0 to limit - 1, so limit must be at least 1; maxChunk and maxBlock must not be 0.
    auto below = [&random](size_t limit) { return size_t(random() % limit); };
    qmg_decoder* decoder = qmg_decoder_new();
    EXPECT_NE(decoder, nullptr);

    // The input as a reader hands it over: each piece a buffer of its own.
    size_t handed = 0;
    std::vector<uint8_t> piece;
    qmg_input input = {nullptr, 0, 0, 0};
    auto nextPiece = [&]() {
        EXPECT_EQ(input.pos, input.size) << "a call wanted more input before taking all";
        const size_t size = std::min(file.size() - handed, 1 + below(cuts.maxChunk));
        piece.assign(file.begin() + ptrdiff_t(handed), file.begin() + ptrdiff_t(handed + size));
        handed += size;
        // The end is marked with the last bytes, or now and then on an
        // empty piece after them.
        input = {piece.data(), piece.size(), 0, handed == file.size() && below(3) != 0};
        // At the end of the file size is 0, and the flag must be set here whatever was drawn
        // above, or the decoder would never learn that the input is over.
        if (size == 0)
            input.end = 1;
    };

    qmg_info info = QMG_INFO_INIT;
    nextPiece();
    while ((*status = qmg_decoder_read_header(decoder, &input, &info)) == QMG_NEED_INPUT) {
        EXPECT_FALSE(input.end);
        nextPiece();
    }
    std::vector<uint8_t> packed;
    if (*status == QMG_OK)
        *status = qmg_decoder_start(decoder, &options);
    if (*status != QMG_OK) {
        qmg_decoder_free(decoder);
        return packed;
    }
    const uint32_t width = options.width != 0 ? options.width : info.width;
    const uint32_t height = options.height != 0 ? options.height : info.height;
    const size_t rowBytes = size_t(width) * size_t(qmg_layout_bytes(options.layout));
    const size_t step = rowBytes + cuts.padding;

    // Each block of rows in memory of its own and of exactly its size, so
    // that a write past it shows; bottom-up storage puts row 0 of the block
    // last. Finished rows are checked to stay as they were.
    std::vector<uint8_t> block;
    qmg_rows rows = {nullptr, 0, 0, 0};
    auto rowAt = [&](uint32_t y) {
        // With 3 rows and a step of 16, bottom-up storage puts row 0 at offset 32 and row 2 at
        // offset 0.
        return &block[step * (cuts.negativeStride ? rows.rows - 1 - y : y)];
    };
    auto finishedRows = [&]() {
        std::vector<uint8_t> done;
        for (uint32_t y = 0; y < rows.pos; ++y)
            done.insert(done.end(), rowAt(y), rowAt(y) + step);
        return done;
    };
    uint32_t top = 0; // the first row of the block under way
    while (top < height) {
        // Also true on the first pass, where both are 0: nothing is packed and the first block is
        // made.
        if (rows.pos == rows.rows) {
            for (uint32_t y = 0; y < rows.rows; ++y) {
                packed.insert(packed.end(), rowAt(y), rowAt(y) + rowBytes);
                EXPECT_TRUE(std::all_of(rowAt(y) + rowBytes, rowAt(y) + step,
                                        [](uint8_t b) { return b == 0xA5; }))
                    << "padding after row " << top + y << " was written";
            }
            top += rows.rows;
            if (top == height)
                break;
            const uint32_t count =
                std::min<uint32_t>(height - top, 1 + uint32_t(below(cuts.maxBlock)));
            block.assign(step * count, 0xA5);
            rows = {nullptr, cuts.negativeStride ? -ptrdiff_t(step) : ptrdiff_t(step), count, 0};
            // Under a negative stride this is the last row in memory, from which the decoder steps
            // backwards.
            rows.data = rowAt(0);
        }
        const std::vector<uint8_t> before = finishedRows();
        const uint32_t posBefore = rows.pos;
        *status = qmg_decoder_rows(decoder, &input, &rows);
        EXPECT_LE(rows.pos, rows.rows);
        const uint32_t posAfter = rows.pos;
        // The call may have finished more rows, so the old position is put back for a moment to
        // compare the same rows as before, padding included.
        rows.pos = posBefore;
        EXPECT_EQ(finishedRows(), before) << "rows finished before the call were written";
        rows.pos = posAfter;
        if (*status == QMG_NEED_INPUT) {
            EXPECT_FALSE(input.end) << "more input asked for after the end";
            // EXPECT only records the failure; without this break the loop could hand over empty
            // pieces forever.
            if (input.end)
                break;
            nextPiece();
            continue;
        }
        EXPECT_EQ(*status, QMG_OK);
        if (*status != QMG_OK)
            break;
        // A call that returns QMG_OK may stop short of a full block only when the decoder is done.
        EXPECT_TRUE(rows.pos == rows.rows || qmg_decoder_done(decoder));
        if (qmg_decoder_done(decoder) && rows.pos != rows.rows) {
            ADD_FAILURE() << "done before the rows of the picture were all made";
            break;
        }
    }
    EXPECT_TRUE(qmg_decoder_done(decoder));
    EXPECT_EQ(packed.size(), rowBytes * height);
    qmg_decoder_free(decoder);
    return packed;
}

std::vector<uint8_t> RandomQmg(std::mt19937* random, int depth, uint32_t width, uint32_t height,
                               int maxRun, double coverage, size_t tailBytes) {
    std::vector<uint8_t> file(12, 0);
    file[0] = uint8_t(depth);
    for (int b = 0; b < 4; ++b) {
        // Sides are stored divided by 4, low byte first: a width of 640 becomes 160, bytes A0 00
        // 00 00. A side that is not a multiple of 4 is rounded down.
        file[4 + b] = uint8_t((width / 4) >> (8 * b));
        file[8 + b] = uint8_t((height / 4) >> (8 * b));
    }
    if (depth == 8)
        for (int i = 0; i < 1024; ++i)
            file.push_back(uint8_t((*random)()));
    const double area = double(width) * height;
    for (double covered = 0; covered < area * coverage;) {
        // About one record in twenty is empty. maxRun must be 1 to 255, as the count is stored in
        // one byte but added to covered in full.
        const int count = (*random)() % 20 == 0 ? 0 : 1 + int((*random)() % unsigned(maxRun));
        for (int b = 0; b < depth / 8; ++b)
            file.push_back(uint8_t((*random)()));
        file.push_back(uint8_t(count));
        covered += count;
    }
    // The tail stays a partial record only if shorter than depth / 8 + 1 bytes: at most 1 at depth
    // 8, 3 at depth 24.
    for (size_t i = 0; i < tailBytes; ++i)
        file.push_back(0x55);
    return file;
}
