// qmgtool info: the records are counted by the library a piece at a time,
// as the stream reads them, without decoding them.

#include <cinttypes>
#include <cstdio>

#include "base/error_text.h"
#include "libqmg/qmg.h"
#include "tools/qmgtool/qmg_stream.h"
#include "tools/qmgtool/tool_commands.h"

namespace {

// The line for a file whose `runsSize` bytes of records amount to `summary`.
void FormatInfoLine(std::string* line, const char* source, const QmgStreamHeader& header,
                    uint64_t runsSize, const qmg_summary& summary) {
    const uint64_t area = uint64_t(header.width) * uint64_t(header.height);

    char text[256];
    std::snprintf(text, sizeof text,
                  ": %d bits, %d x %d, %" PRIu64 " run records, %" PRIu64 " of %" PRIu64
                  " pixels covered",
                  int(header.depth), int(header.width), int(header.height), summary.records,
                  summary.pixels_covered, area);
    *line = source;
    *line += text;

    // What the decoder makes of data that does not fit the picture.
    std::string notes;
    if (summary.partial_record) {
        const size_t recordSize = header.depth == 8 ? 2 : 4;
        std::snprintf(text, sizeof text, "a partial record of %zu bytes ignored",
                      size_t(runsSize % recordSize));
        notes += text;
    }
    if (summary.runs_cut) {
        notes += notes.empty() ? "" : ", ";
        notes += "runs cut at the end of the picture";
    }
    if (summary.pixels_covered < area) {
        std::snprintf(text, sizeof text, "%" PRIu64 " pixels left uncovered (zero)",
                      area - summary.pixels_covered);
        notes += notes.empty() ? "" : ", ";
        notes += text;
    }
    *line += notes.empty() ? "; decodes whole" : "; " + notes;
}

// Hands the stream's records to the library's count, then the bytes after
// the last whole record as the input's end. False when the stream could not
// be read (*status says why); *summary is filled on true.
bool SummariseStream(QmgStream* stream, qmg_decoder* decoder, qmg_summary* summary,
                     ReadFileStatus* status) {
    qmg_input head = {stream->head, stream->header.runsOffset, 0, 0};
    qmg_info info = QMG_INFO_INIT;
    if (qmg_decoder_read_header(decoder, &head, &info) != QMG_OK) {
        *status = ReadFileShort; // the stream's own check passed this header
        return false;
    }
    for (;;) {
        *status = FillQmgStream(stream);
        if (*status != ReadFileOk)
            return false;
        const size_t bytes = QmgStreamRecordBytes(*stream);
        if (bytes == 0)
            break;
        qmg_input records = {QmgStreamRecords(*stream), bytes, 0, 0};
        qmg_decoder_summarise(decoder, &records, summary);
        TakeQmgStreamRecords(stream, bytes);
    }
    // Only the length of a partial record counts.
    const uint8_t tail[4] = {0, 0, 0, 0};
    qmg_input end = {tail, QmgStreamPartialBytes(*stream), 0, 1};
    return qmg_decoder_summarise(decoder, &end, summary) == QMG_OK;
}

} // namespace

bool DescribeFile(const char* source, ToolReport* report) {
    QmgStream stream;
    qmg_status headerStatus = QMG_OK;
    ReadFileStatus status = OpenQmgStream(&stream, source, &headerStatus);
    if (status != ReadFileOk) {
        ReportQmgReadFailure(report, status, headerStatus, source);
        return false;
    }
    qmg_decoder* decoder = qmg_decoder_new();
    qmg_summary summary = QMG_SUMMARY_INIT;
    const bool counted = decoder != nullptr && SummariseStream(&stream, decoder, &summary, &status);
    qmg_decoder_free(decoder);
    const uint64_t runsSize = stream.runsRead;
    const QmgStreamHeader header = stream.header;
    CloseQmgStream(&stream);
    if (decoder == nullptr) {
        ReportFailure(report, ErrMemory, nullptr, source);
        return false;
    }
    if (!counted) {
        ReportReadFailure(report, status, source);
        return false;
    }
    std::string line;
    FormatInfoLine(&line, source, header, runsSize, summary);
    ReportLine(report, line.c_str());
    return true;
}
