// qmgtool thumbnail: the records are read a piece at a time (a chunk, or a
// mapped window of a large file) and reduced by the library as they come,
// a large picture in parts on threads of their own (thumbnail_parts.h), so
// that what the program holds is the thumbnail, a few pieces of the file
// and the library's working rows, whatever the file's size.

#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/error_text.h"
#include "libqmg/qmg.h"
#include "tools/formats/png_codec.h"
#include "tools/qmgtool/qmg_stream.h"
#include "tools/qmgtool/thumbnail_parts.h"
#include "tools/qmgtool/tool_commands.h"
#include "tools/qmgtool/tool_output.h"

namespace {

// Shrinks the picture of `stream` into `thumbnail` with the library's
// reduced decoding, the records handed over as the stream reads them; on
// false the failure is in *read (the source could not be read whole) or
// else is one of memory.
bool ScaleStream(QmgStream* stream, uint8_t* thumbnail, uint32_t thumbWidth, uint32_t thumbHeight,
                 ReadFileStatus* read) {
    *read = ReadFileOk;
    qmg_decoder* decoder = qmg_decoder_new();
    if (decoder == nullptr)
        return false;
    qmg_input head = {stream->head, stream->header.runsOffset, 0, 0};
    qmg_info info = QMG_INFO_INIT;
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = QMG_LAYOUT_BGR;
    options.width = thumbWidth;
    options.height = thumbHeight;
    bool scaled = qmg_decoder_read_header(decoder, &head, &info) == QMG_OK &&
                  qmg_decoder_start(decoder, &options) == QMG_OK;
    qmg_rows rows = {thumbnail, ptrdiff_t(3) * ptrdiff_t(thumbWidth), thumbHeight, 0};
    while (scaled && !qmg_decoder_done(decoder)) {
        *read = FillQmgStream(stream);
        if (*read != ReadFileOk)
            break;
        // Once the records have ended, the rows that they do not reach are
        // made of uncovered pixels.
        static const uint8_t none[1] = {0};
        const size_t bytes = QmgStreamRecordBytes(*stream);
        qmg_input records = {bytes == 0 ? none : QmgStreamRecords(*stream), bytes, 0, bytes == 0};
        const qmg_status status = qmg_decoder_rows(decoder, &records, &rows);
        scaled = status == QMG_OK || status == QMG_NEED_INPUT;
        TakeQmgStreamRecords(stream, records.pos);
    }
    qmg_decoder_free(decoder);
    // Records mapped from a file that shrank beneath them read as zero.
    if (*read == ReadFileOk && QmgStreamCut(*stream))
        *read = ReadFileShort;
    return scaled && *read == ReadFileOk;
}

// The thumbnail as a PNG file.
OutputBody WritePngBody(FILE* stream, void* context) {
    return EncodePngStream(stream, *static_cast<const PngOutput*>(context)) ? OutputBodyWritten
                                                                            : OutputBodyWriteFailed;
}

} // namespace

bool ThumbnailFile(const char* source, const char* target, int size, OutputRule rule,
                   ToolReport* report) {
    QmgStream stream;
    qmg_status headerStatus = QMG_OK;
    const ReadFileStatus opened = OpenQmgStream(&stream, source, &headerStatus);
    if (opened != ReadFileOk) {
        ReportQmgReadFailure(report, opened, headerStatus, source);
        return false;
    }
    // Written into in place, an existing regular file is as good a target as
    // one that may be replaced.
    if (!OutputMayBeWritten(target, rule, source, report)) {
        CloseQmgStream(&stream);
        return false;
    }

    uint32_t thumbWidth = 0;
    uint32_t thumbHeight = 0;
    qmg_fit_size(uint32_t(stream.header.width), uint32_t(stream.header.height), uint32_t(size),
                 &thumbWidth, &thumbHeight);
    uint8_t* thumbnail = static_cast<uint8_t*>(std::malloc(3 * size_t(thumbWidth) * thumbHeight));
    ReadFileStatus read = ReadFileOk;
    bool scaled = false;
    const unsigned parts = ThumbnailParts(stream, thumbHeight, std::thread::hardware_concurrency());
    if (thumbnail != nullptr && parts > 1) {
        bool noMemory = false;
        scaled = ScaleInParts(&stream, thumbnail, thumbWidth, thumbHeight, parts, &read, &noMemory);
    } else if (thumbnail != nullptr) {
        scaled = ScaleStream(&stream, thumbnail, thumbWidth, thumbHeight, &read);
    }
    CloseQmgStream(&stream);
    if (!scaled) {
        std::free(thumbnail);
        if (read != ReadFileOk)
            ReportReadFailure(report, read, source);
        else
            ReportFailure(report, ErrMemory, nullptr, source);
        return false;
    }
    const PngOutput output = {24,
                              int32_t(thumbWidth),
                              int32_t(thumbHeight),
                              nullptr,
                              thumbnail,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              1};
    const bool written = WriteToolOutput(target, rule, source, report, WritePngBody,
                                         const_cast<PngOutput*>(&output));
    std::free(thumbnail);
    return written;
}
