#include <cinttypes>
#include <cstdio>

#include "base/error_text.h"
#include "image/qmg_format.h"
#include "tools/qmgtool/qmg_stream.h"
#include "tools/qmgtool/tool_commands.h"

namespace {

// The line for a file whose `runsSize` bytes of records amount to `summary`.
void FormatInfoLine(std::string* line, const char* source, const QmgHeader& header,
                    uint64_t runsSize, const QmgRunSummary& summary) {
    const uint64_t area = uint64_t(header.width) * uint64_t(header.height);

    char text[256];
    std::snprintf(text, sizeof text,
                  ": %d bits, %d x %d, %" PRIu64 " run records, %" PRIu64 " of %" PRIu64
                  " pixels covered",
                  int(header.depth), int(header.width), int(header.height), summary.records,
                  summary.pixelsCovered, area);
    *line = source;
    *line += text;

    // What the decoder makes of data that does not fit the picture.
    std::string notes;
    if (summary.partialRecord) {
        const size_t recordSize = header.depth == 8 ? 2 : 4;
        std::snprintf(text, sizeof text, "a partial record of %zu bytes ignored",
                      size_t(runsSize % recordSize));
        notes += text;
    }
    if (summary.runsCut) {
        notes += notes.empty() ? "" : ", ";
        notes += "runs cut at the end of the picture";
    }
    if (summary.pixelsCovered < area) {
        std::snprintf(text, sizeof text, "%" PRIu64 " pixels left uncovered (zero)",
                      area - summary.pixelsCovered);
        notes += notes.empty() ? "" : ", ";
        notes += text;
    }
    *line += notes.empty() ? "; decodes whole" : "; " + notes;
}

} // namespace

bool FormatQmgInfo(std::string* line, const char* source, const uint8_t* file, size_t size,
                   QmgHeaderStatus* status) {
    QmgHeader header;
    *status = ParseQmgHeader(file, size, &header);
    if (*status != QmgHeaderOk)
        return false;
    FormatInfoLine(line, source, header, header.runsSize, SummariseQmgRuns(header, file));
    return true;
}

bool DescribeFile(const char* source, ToolReport* report) {
    // The records are counted a chunk at a time, without decoding them.
    QmgStream stream;
    QmgHeaderStatus headerStatus = QmgHeaderOk;
    ReadFileStatus status = OpenQmgStream(&stream, source, &headerStatus);
    if (status != ReadFileOk) {
        ReportQmgReadFailure(report, status, headerStatus, source);
        return false;
    }
    uint64_t pixels = 0;
    for (;;) {
        status = FillQmgStream(&stream);
        if (status != ReadFileOk || QmgStreamRecordBytes(stream) == 0)
            break;
        pixels += CountQmgRunPixels(QmgStreamRecords(stream), QmgStreamRecordBytes(stream),
                                    stream.header.depth);
        TakeQmgStreamRecords(&stream, QmgStreamRecordBytes(stream));
    }
    const uint64_t runsSize = stream.runsRead;
    const QmgHeader header = stream.header;
    CloseQmgStream(&stream);
    if (status != ReadFileOk) {
        ReportReadFailure(report, status, source);
        return false;
    }
    std::string line;
    FormatInfoLine(&line, source, header, runsSize, MakeQmgRunSummary(header, runsSize, pixels));
    ReportLine(report, line.c_str());
    return true;
}
