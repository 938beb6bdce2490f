#include "export/bmp_save_win32.h"

#include <cstddef>
#include <cstdint>

#include "base/charset.h"
#include "base/error_box_win32.h"
#include "base/error_text.h"
#include "export/bmp_format.h"
#include "export/file_identity.h"

// The writer takes header and colourTable as one BITMAPINFO, in place.
static_assert(sizeof(BITMAPINFOHEADER) == BitmapInfoHeaderSize, "BITMAPINFOHEADER is 40 bytes");
static_assert(offsetof(ImageSurface, colourTable) ==
                  offsetof(ImageSurface, header) + sizeof(BITMAPINFOHEADER),
              "colourTable follows header directly");

int SaveBmp(HWND window, const char* path, ImageSurface* surface) {
    if (surface->depth == 0)
        return 0;
    // Replacing the picture's own file would destroy the original with its
    // BMP. The test is by identity, so that a spelling in another case, a
    // short name or ".\" finds it too.
    if (IsSameFile(path, surface->sourcePath)) {
        FormatShownPictureDetail(MessageBuffer, path, ProgramCharSet());
        ShowError(window, ErrWrite, MessageBuffer);
        return 0;
    }
    uint8_t* bitmapInfo = reinterpret_cast<uint8_t*>(&surface->header);
    const StagedFileStatus status =
        SaveBmpFile(path, bitmapInfo, surface->bits, surface->height, true);
    switch (status) {
    case StagedFileDone:
        return 1;
    case StagedFileOpenFailed:
    case StagedFileTargetNotReplaceable:
        FormatOpenWriteDetail(MessageBuffer, path, ProgramCharSet());
        ShowError(window, ErrNotFound, MessageBuffer);
        return 0;
    case StagedFileWriteFailed:
    case StagedFileTargetExists: // not asked for: an existing target is replaced
        break;
    }
    FormatWriteDetail(MessageBuffer, path, ProgramCharSet());
    ShowError(window, ErrWrite, MessageBuffer);
    return 0;
}
