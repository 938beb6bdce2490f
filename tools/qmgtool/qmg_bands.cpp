#include "tools/qmgtool/qmg_bands.h"

namespace {

// Appends to `records` the records of the stream that make the next row,
// after what the cut run still owes (the library sums their counts). Where
// the records end, the rest of the picture takes none.
ReadFileStatus TakeRowRecords(QmgBands* bands, std::vector<uint8_t>* records) {
    QmgStream* stream = bands->stream;
    uint64_t needed = uint64_t(stream->header.width);
    for (;;) {
        const uint8_t* begin = QmgStreamRecords(*stream);
        size_t taken = 0;
        uint64_t covered = 0;
        qmg_runs_span(&bands->cut, stream->header.depth, begin, QmgStreamRecordBytes(*stream),
                      needed, &taken, &covered);
        records->insert(records->end(), begin, begin + taken);
        TakeQmgStreamRecords(stream, taken);
        needed -= covered;
        if (needed == 0)
            return ReadFileOk;
        const ReadFileStatus status = FillQmgStream(stream);
        if (status != ReadFileOk)
            return status;
        if (QmgStreamRecordBytes(*stream) == 0)
            return ReadFileOk;
    }
}

} // namespace

void BeginQmgBands(QmgBands* bands, QmgStream* stream) {
    bands->stream = stream;
    bands->next = 0;
    const qmg_run_cursor start = QMG_RUN_CURSOR_INIT;
    bands->cut = start;
    bands->read = ReadFileOk;
}

bool NextQmgBand(void* context, PngBand* band, bool* failed) {
    QmgBands* bands = static_cast<QmgBands*>(context);
    const QmgStreamHeader& header = bands->stream->header;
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
