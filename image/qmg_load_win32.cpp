#include "image/qmg_load_win32.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/charset.h"
#include "base/error_box_win32.h"
#include "base/error_text.h"
#include "base/platform_win32.h"
#include "base/text_format.h"
#include "image/input_file.h"
#include "image/surface_format.h"
#include "libqmg/qmg.h"
#include "view/scale.h"

namespace {

// True when the window can draw a picture of width x height pixels (both
// positive) in every display mode and at every client size it can take, so
// that a surface may be made for it. Under Wine, stretching copies the
// whole picture at 4 bytes a pixel, which Wine cannot do beyond
// WineStretchCopyLimit bytes; elsewhere every picture that can be made is
// drawn.
bool CanDrawAtEveryScale(int32_t width, int32_t height) {
    if (!RunningUnderWine())
        return true;
    // No client area is larger than the largest window, frame included.
    return StretchCopyFits(width, height, GetSystemMetrics(SM_CXMAXTRACK),
                           GetSystemMetrics(SM_CYMAXTRACK), WineStretchCopyLimit);
}

// Decodes the file held in `file` into `surface`; returns 1, or 0 after one
// box. The caller frees the buffer.
int DecodeIntoSurface(HWND window, ImageSurface* surface, const uint8_t* file, size_t size) {
    qmg_info info = QMG_INFO_INIT;
    const qmg_status status = qmg_read_header(file, size, &info, nullptr);
    if (status != QMG_OK) {
        CopyShortened(MessageBuffer, MessageBufferSize, qmg_strerror(status), ProgramCharSet());
        ShowError(window, ErrGeneral, MessageBuffer);
        return 0;
    }
    const int32_t width = int32_t(info.width);
    const int32_t height = int32_t(info.height);
    // Refused before anything is made, so the picture held before stays.
    if (!CanDrawAtEveryScale(width, height)) {
        CopyShortened(MessageBuffer, MessageBufferSize, DrawSizeErrorDetail, ProgramCharSet());
        ShowError(window, ErrGeneral, MessageBuffer);
        return 0;
    }
    // KVmake loads the section's colours and the logical palette from the
    // colour table, so the palette goes in first, fourth bytes and all.
    if (info.depth == 8)
        std::memcpy(surface->colourTable, file + QMG_HEADER_SIZE, QMG_PALETTE_SIZE);
    if (KVmake(window, surface, width, height, info.depth, 1) != 1)
        return 0;
    // The section's rows lie back to back, top row first, in the natural
    // layout, and its memory comes zeroed from the system: pixels that no
    // run reaches are left alone, so they stay black and their pages are
    // never touched.
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = info.depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR;
    options.flags = QMG_DECODE_LEAVE_UNCOVERED;
    const ptrdiff_t rowSize = ptrdiff_t(SurfaceRowSize(width, info.depth));
    if (qmg_decode_memory(file, size, &options, surface->bits, rowSize, nullptr) != QMG_OK) {
        ShowError(window, ErrMemory);
        return 0;
    }
    return 1;
}

} // namespace

int LoadQmg(HWND window, ImageSurface* surface, const char* path) {
    const CharSet& charSet = ProgramCharSet();
    // The picture keeps its path whole, for the title and the save's name; a
    // dropped path may be longer than that.
    if (std::strlen(path) >= sizeof surface->sourcePath) {
        FormatPathTooLongDetail(MessageBuffer, path, charSet);
        ShowError(window, ErrGeneral, MessageBuffer);
        return 0;
    }
    // A file that is no regular file (a pipe, a device) has no size to find.
    InputFile file;
    InputFileStatus opened = OpenInputFile(&file, path);
    if (opened == InputFileOpenFailed) {
        FormatOpenDetail(MessageBuffer, path, charSet);
        ShowError(window, ErrNotFound, MessageBuffer);
        return 0;
    }
    if (opened != InputFileOk) {
        FormatSeekDetail(MessageBuffer, path, charSet);
        ShowError(window, ErrRead, MessageBuffer);
        return 0;
    }

    uint8_t* buffer = nullptr;
    if (file.size <= SIZE_MAX - InputSpareBytes)
        buffer =
            static_cast<uint8_t*>(std::malloc(static_cast<size_t>(file.size) + InputSpareBytes));
    if (!buffer) {
        CloseInputFile(&file);
        ShowError(window, ErrMemory);
        return 0;
    }

    size_t wanted = static_cast<size_t>(file.size);
    size_t got = 0;
    InputFileStatus read = ReadInputFile(&file, buffer, wanted, &got);
    CloseInputFile(&file);
    if (read != InputFileOk || got != wanted) {
        std::free(buffer);
        ShowError(window, ErrRead);
        return 0;
    }

    int result = DecodeIntoSurface(window, surface, buffer, wanted);
    std::free(buffer);
    if (result != 1)
        return 0;

    CopyShortened(surface->sourcePath, sizeof surface->sourcePath, path, charSet);
    surface->imageCount = 1;
    surface->imageIndex = 1;
    return 1;
}
