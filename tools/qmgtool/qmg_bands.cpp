#include "tools/qmgtool/qmg_bands.h"

#include <algorithm>
#include <cstring>

#include "tools/qmgtool/thumbnail_scale_cursor.h"

namespace {

// Appends to `records` the records of the stream that make the next row,
// after what the cut run still owes; their counts are summed a block at a
// time. Where the records end, the rest of the picture takes none.
ReadFileStatus TakeRowRecords(QmgBands* bands, std::vector<uint8_t>* records) {
    QmgStream* stream = bands->stream;
    uint64_t needed = uint64_t(stream->header.width);
    const uint64_t owed = std::min<uint64_t>(bands->cut.left, needed);
    bands->cut.left -= uint32_t(owed);
    needed -= owed;
    const size_t recordSize = stream->header.depth == 8 ? 2 : 4;
    while (needed > 0) {
        const ReadFileStatus status = FillQmgStream(stream);
        if (status != ReadFileOk)
            return status;
        const size_t available = QmgStreamRecordBytes(*stream);
        if (available == 0)
            return ReadFileOk;
        RecordCursor cursor = CursorOverMemory(QmgStreamRecords(*stream), available, recordSize);
        uint64_t none = 0;
        const uint8_t* begin = nullptr;
        needed -= TakePixelsInPiece(&cursor, needed, &none, &begin);
        records->insert(records->end(), begin, cursor.record);
        TakeQmgStreamRecords(stream, size_t(cursor.record - begin));
        if (cursor.left > 0) {
            std::memcpy(bands->cut.colour, cursor.colour, sizeof bands->cut.colour);
            bands->cut.left = cursor.left;
        }
    }
    return ReadFileOk;
}

} // namespace

void BeginQmgBands(QmgBands* bands, QmgStream* stream) {
    bands->stream = stream;
    bands->next = 0;
    bands->cut = QmgRunCursor{};
    bands->read = ReadFileOk;
}

bool NextQmgBand(void* context, PngBand* band, bool* failed) {
    QmgBands* bands = static_cast<QmgBands*>(context);
    const QmgHeader& header = bands->stream->header;
    if (bands->next >= header.height) {
        // The records were copied from the file's pages; a file cut beneath
        // them read as zero there.
        if (QmgStreamCut(*bands->stream)) {
            bands->read = ReadFileShort;
            *failed = true;
        }
        return false;
    }
    band->top = bands->next;
    band->count = 0;
    band->rows = nullptr;
    band->records.clear();
    band->cursor = bands->cut;
    const uint64_t rowSize = uint64_t(header.rowSize);
    while (bands->next < header.height) {
        const ReadFileStatus read = TakeRowRecords(bands, &band->records);
        if (read != ReadFileOk) {
            bands->read = read;
            *failed = true;
            return false;
        }
        ++band->count;
        ++bands->next;
        if (band->records.size() >= PngBandRecordBytes ||
            uint64_t(band->count) * rowSize >= PngBandRawBytes)
            break;
    }
    return true;
}
