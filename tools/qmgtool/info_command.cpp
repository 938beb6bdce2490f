#include <cinttypes>
#include <cstdio>

#include "app/error_text.h"
#include "image/qmg_format.h"
#include "tools/qmgtool/tool_commands.h"

bool FormatQmgInfo(std::string* line, const char* source, const uint8_t* file, size_t size,
                   QmgHeaderStatus* status) {
    QmgHeader header;
    *status = ParseQmgHeader(file, size, &header);
    if (*status != QmgHeaderOk)
        return false;
    const QmgRunSummary summary = SummariseQmgRuns(header, file);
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
                      header.runsSize % recordSize);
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
    return true;
}

bool DescribeFile(const char* source, ToolReport* report) {
    FileBytes file;
    QmgHeader header;
    QmgHeaderStatus headerStatus = QmgHeaderOk;
    const ReadFileStatus readStatus = ReadQmgFile(source, &file, &header, &headerStatus);
    if (readStatus != ReadFileOk) {
        ReportQmgReadFailure(report, readStatus, headerStatus, source);
        return false;
    }
    std::string line;
    QmgHeaderStatus status = QmgHeaderOk;
    const bool described = FormatQmgInfo(&line, source, file.data, file.size, &status);
    FreeFileBytes(&file);
    if (!described) {
        ReportFailure(report, ErrGeneral, QmgHeaderDetail(status), source);
        return false;
    }
    ReportLine(report, line.c_str());
    return true;
}
