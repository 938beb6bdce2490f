#include <cstdio>

#include "app/error_text.h"
#include "export/bmp_format.h"
#include "image/qmg_format.h"
#include "image/surface_format.h"
#include "tools/qmgtool/large_block.h"
#include "tools/qmgtool/png_output.h"
#include "tools/qmgtool/tool_commands.h"

bool DecodeFile(const char* source, const char* target, bool force, bool png, ToolReport* report) {
    FileBytes file;
    QmgHeader header;
    if (!ReadQmgForOutput(source, target, force, report, &file, &header))
        return false;

    // The picture as the viewer's surface holds it: top-down, zero where no
    // run reaches, with the info header and palette of its BITMAPINFO.
    LargeBlock picture;
    if (!AllocateLargeBlock(&picture, header.pixelBytes)) {
        FreeFileBytes(&file);
        ReportFailure(report, ErrMemory, nullptr, source);
        return false;
    }
    DecodeQmgRuns(file.data + header.runsOffset, header.runsSize, header.depth, picture.bytes,
                  header.pixelBytes);
    uint8_t bitmapInfo[BitmapInfoHeaderSize + QmgPaletteSize];
    PutSurfaceBitmapInfo(bitmapInfo, header.width, header.height, header.depth, true,
                         header.depth == 8 ? file.data + header.paletteOffset : nullptr);
    FreeFileBytes(&file);

    if (png) {
        const PngOutput output = {header.depth, header.width, header.height,
                                  bitmapInfo + BitmapInfoHeaderSize, picture.bytes};
        const bool written = WritePngOutput(target, output, force, source, report);
        FreeLargeBlock(&picture);
        return written;
    }
    BmpSaveStatus saveStatus = BmpSaved;
    if (IsStandardOutput(target)) {
        if (!WriteBmpStream(stdout, bitmapInfo, picture.bytes, header.height) ||
            !FlushStandardOutput())
            saveStatus = BmpWriteFailed;
    } else {
        saveStatus = SaveBmpFile(target, bitmapInfo, picture.bytes, header.height, force);
    }
    FreeLargeBlock(&picture);
    switch (saveStatus) {
    case BmpSaved:
        return true;
    case BmpTargetExists:
        ReportOutputFailure(report, OutputExists, target, source);
        return false;
    case BmpTargetNotReplaceable:
        ReportOutputFailure(report, OutputNotReplaceable, target, source);
        return false;
    case BmpOpenFailed:
        ReportOutputFailure(report, OutputOpenFailed, target, source);
        return false;
    case BmpWriteFailed:
        break;
    }
    ReportOutputFailure(report, OutputWriteFailed, target, source);
    return false;
}
