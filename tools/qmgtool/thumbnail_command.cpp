#include <cstdlib>

#include "app/error_text.h"
#include "image/qmg_format.h"
#include "tools/qmgtool/png_output.h"
#include "tools/qmgtool/thumbnail_scale.h"
#include "tools/qmgtool/tool_commands.h"

bool ThumbnailFile(const char* source, const char* target, int size, bool force,
                   ToolReport* report) {
    FileBytes file;
    QmgHeader header;
    if (!ReadQmgForOutput(source, target, force, report, &file, &header))
        return false;

    int32_t thumbWidth = 0;
    int32_t thumbHeight = 0;
    ThumbnailSize(header.width, header.height, size, &thumbWidth, &thumbHeight);
    uint8_t* thumbnail = static_cast<uint8_t*>(std::malloc(3 * size_t(thumbWidth) * thumbHeight));
    ThumbnailSource picture = {file.data + header.runsOffset,    header.runsSize, header.depth,
                               file.data + header.paletteOffset, header.width,    header.height};
    const bool scaled =
        thumbnail != nullptr && ScaleByAreaAverage(picture, thumbnail, thumbWidth, thumbHeight);
    FreeFileBytes(&file);
    if (!scaled) {
        std::free(thumbnail);
        ReportFailure(report, ErrMemory, nullptr, source);
        return false;
    }
    const PngOutput output = {24,      thumbWidth, thumbHeight, nullptr, thumbnail,
                              nullptr, nullptr,    nullptr,     nullptr, 1};
    const bool written = WritePngOutput(target, output, force, source, report);
    std::free(thumbnail);
    return written;
}
