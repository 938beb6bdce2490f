// Reading a QMG file's records a piece at a time: what the stream hands out
// is the file's records, whole ones only, in order, wherever they come from
// (a chunk buffer, or windows of the file mapped where the system allows).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "tools/qmgtool/qmg_stream.h"

namespace {

// A header of 8192 x 8192 pixels and `runs` bytes of records that count up,
// so that a piece out of its place shows.
std::vector<uint8_t> MakeQmg(uint8_t depth, size_t runs) {
    std::vector<uint8_t> bytes = {depth, 0, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0};
    if (depth == 8)
        bytes.resize(bytes.size() + QMG_PALETTE_SIZE, 7);
    const size_t offset = bytes.size();
    bytes.resize(offset + runs);
    for (size_t i = 0; i < runs; ++i)
        bytes[offset + i] = uint8_t(i * 131 + i / 4093);
    return bytes;
}

void WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* stream = std::fopen(path, "wb");
    ASSERT_NE(stream, nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());
    }
    ASSERT_EQ(std::fclose(stream), 0);
}

// Small files are read, large ones mapped; the sizes meet the ends of
// windows exactly, or end in a cut record.
TEST(QmgStream, HandsOutTheFilesRecordsInOrder) {
    const char* const StreamPath = "qmg_stream_in_order.qmg";
    struct Case {
        uint8_t depth;
        size_t runs;
    };
    const Case cases[] = {
        {8, 4096 + 1},
        {24, 4096 + 3},
        {8, (size_t(256) << 10) + 1},
        {24, size_t(4) << 20},
        {8, (size_t(4) << 20) + 2},
        {24, (size_t(9) << 20) + 7},
        {8, (size_t(8) << 20) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.depth) << " bits, " << c.runs << " bytes");
        const std::vector<uint8_t> file = MakeQmg(c.depth, c.runs);
        WriteFile(StreamPath, file);
        const size_t offset = c.depth == 8 ? QMG_HEADER_SIZE + QMG_PALETTE_SIZE : QMG_HEADER_SIZE;
        const size_t recordSize = c.depth == 8 ? 2 : 4;

        QmgStream stream;
        qmg_status headerStatus = QMG_OK;
        ASSERT_EQ(OpenQmgStream(&stream, StreamPath, &headerStatus), ReadFileOk);
        // Taken a few records at a time, as a decoder whose block fills
        // midway through a piece takes them.
        std::vector<uint8_t> taken;
        size_t step = 1;
        for (;;) {
            ASSERT_EQ(FillQmgStream(&stream), ReadFileOk);
            const size_t waiting = QmgStreamRecordBytes(stream);
            if (waiting == 0)
                break;
            ASSERT_EQ(waiting % recordSize, 0u);
            size_t bytes = step * 997 * recordSize;
            step = step % 7 + 1;
            if (bytes > waiting)
                bytes = waiting;
            const uint8_t* records = QmgStreamRecords(stream);
            taken.insert(taken.end(), records, records + bytes);
            TakeQmgStreamRecords(&stream, bytes);
        }
        EXPECT_TRUE(stream.ended);
        EXPECT_FALSE(QmgStreamCut(stream));
        EXPECT_EQ(stream.runsRead, c.runs);
        EXPECT_EQ(QmgStreamPartialBytes(stream), c.runs % recordSize);
        ASSERT_EQ(taken.size(), c.runs / recordSize * recordSize);
        EXPECT_TRUE(std::memcmp(taken.data(), file.data() + offset, taken.size()) == 0);
#ifndef _WIN32
        EXPECT_EQ(stream.mapped, c.runs >= (size_t(256) << 10));
#endif
        CloseQmgStream(&stream);
        EXPECT_EQ(stream.buffer, nullptr);
    }
    std::remove(StreamPath);
}

#ifndef _WIN32
// A file that another program cuts while its records are read where they
// lie: the lost records read as zero, and the stream then says the file is
// short instead of the program ending on a bus error.
TEST(QmgStream, FileCutBeneathTheMappingIsShort) {
    const char* const StreamPath = "qmg_stream_cut.qmg";
    const size_t runs = size_t(10) << 20;
    WriteFile(StreamPath, MakeQmg(24, runs));
    QmgStream stream;
    qmg_status headerStatus = QMG_OK;
    ASSERT_EQ(OpenQmgStream(&stream, StreamPath, &headerStatus), ReadFileOk);
    ASSERT_TRUE(stream.mapped);
    ASSERT_EQ(FillQmgStream(&stream), ReadFileOk);
    const size_t waiting = QmgStreamRecordBytes(stream);
    ASSERT_GT(waiting, size_t(64) << 10);
    TakeQmgStreamRecords(&stream, 4096);
    ASSERT_FALSE(QmgStreamCut(stream));

    // Cut inside the window: its pages beyond the new end are gone.
    ASSERT_EQ(truncate(StreamPath, QMG_HEADER_SIZE + 8192), 0);
    const uint8_t* records = QmgStreamRecords(stream);
    const size_t left = QmgStreamRecordBytes(stream);
    size_t nonZero = 0;
    for (size_t i = 16384; i < left; ++i)
        nonZero += records[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    EXPECT_TRUE(QmgStreamCut(stream));
    TakeQmgStreamRecords(&stream, left);
    EXPECT_EQ(FillQmgStream(&stream), ReadFileShort);
    CloseQmgStream(&stream);

    // Cut before a window is mapped at all: the next window reads nothing.
    WriteFile(StreamPath, MakeQmg(8, runs));
    ASSERT_EQ(OpenQmgStream(&stream, StreamPath, &headerStatus), ReadFileOk);
    ASSERT_EQ(truncate(StreamPath, 100), 0);
    ReadFileStatus status = ReadFileOk;
    uint64_t sum = 0;
    while ((status = FillQmgStream(&stream)) == ReadFileOk && QmgStreamRecordBytes(stream) > 0) {
        for (size_t i = 0; i < QmgStreamRecordBytes(stream); i += 4096)
            sum += QmgStreamRecords(stream)[i];
        TakeQmgStreamRecords(&stream, QmgStreamRecordBytes(stream));
    }
    EXPECT_EQ(status, ReadFileShort);
    EXPECT_EQ(sum, 0u);
    CloseQmgStream(&stream);
    std::remove(StreamPath);
}
#endif

// The header and palette are read and checked first, as much of them as
// the library asks for; what it refuses comes back with its reason, and a
// file of known size that gives fewer bytes than it holds is short.
TEST(QmgStream, HeaderFirst) {
    const char* const StreamPath = "qmg_stream_header.qmg";
    const std::vector<uint8_t> red4x4 = {24, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 255, 16};
    std::vector<uint8_t> palette8(12 + 1000, 0);
    palette8[0] = 8;
    palette8[4] = palette8[8] = 1;
    std::vector<uint8_t> whole8 = palette8;
    whole8.resize(12 + 1024 + 2, 9);
    struct Case {
        std::vector<uint8_t> bytes;
        ReadFileStatus status;
        qmg_status header;
    };
    const Case cases[] = {
        {red4x4, ReadFileOk, QMG_OK},
        {whole8, ReadFileOk, QMG_OK},
        {{}, ReadFileBadHeader, QMG_ERR_HEADER_SIZE},
        {{24, 0, 0, 0, 1}, ReadFileBadHeader, QMG_ERR_HEADER_SIZE},
        {{16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4}, ReadFileBadHeader, QMG_ERR_HEADER_ID},
        {palette8, ReadFileBadHeader, QMG_ERR_PALETTE_SIZE},
        {{24, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, ReadFileBadHeader, QMG_ERR_IMAGE_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, " << c.header);
        WriteFile(StreamPath, c.bytes);
        QmgStream stream;
        qmg_status headerStatus = QMG_OK;
        EXPECT_EQ(OpenQmgStream(&stream, StreamPath, &headerStatus), c.status);
        EXPECT_EQ(headerStatus, c.header);
        if (c.status != ReadFileOk)
            continue;
        EXPECT_EQ(stream.header.width, 4);
        EXPECT_EQ(stream.header.runsOffset, c.bytes[0] == 8 ? 1036u : 12u);
        if (c.bytes[0] == 8) {
            EXPECT_EQ(std::memcmp(stream.palette, c.bytes.data() + 12, 1024), 0);
        }
        ASSERT_EQ(FillQmgStream(&stream), ReadFileOk);
        EXPECT_EQ(QmgStreamRecordBytes(stream), c.bytes.size() - stream.header.runsOffset);
        CloseQmgStream(&stream);
    }
}

} // namespace
