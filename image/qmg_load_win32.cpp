#include "image/qmg_load_win32.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/charset.h"
#include "app/error_box_win32.h"
#include "app/error_text.h"
#include "app/text_format.h"
#include "image/qmg_format.h"

namespace {

// Spare bytes after the file's contents: the decoder never reads them, and
// an empty file still gets a buffer of its own.
constexpr uint64_t BufferSlack = 16;

// The file's size, found with 64-bit positions so that a file of 2 GB or
// more is not taken for a small or negative one; the stream is back at the
// start afterwards. False when the size cannot be found.
bool FindFileSize(FILE* file, uint64_t* size) {
    if (_fseeki64(file, 0, SEEK_END) != 0)
        return false;
    int64_t end = _ftelli64(file);
    if (end < 0)
        return false;
    if (_fseeki64(file, 0, SEEK_SET) != 0)
        return false;
    clearerr(file);
    *size = static_cast<uint64_t>(end);
    return true;
}

// Decodes the file held in `file` into `surface`; returns 1, or 0 after one
// box. The caller frees the buffer.
int DecodeIntoSurface(HWND window, ImageSurface* surface, const uint8_t* file, size_t size) {
    QmgHeader header;
    QmgHeaderStatus status = ParseQmgHeader(file, size, &header);
    if (status != QmgHeaderOk) {
        CopyShortened(MessageBuffer, MessageBufferSize, QmgHeaderDetail(status), ProgramCharSet());
        ShowError(window, ErrGeneral, MessageBuffer);
        return 0;
    }
    // KVmake loads the section's colours and the logical palette from the
    // colour table, so the palette goes in first.
    if (header.depth == 8)
        std::memcpy(surface->colourTable, file + header.paletteOffset, QmgPaletteSize);
    if (KVmake(window, surface, header.width, header.height, header.depth, 1) != 1)
        return 0;
    // The section's memory comes zeroed from the system, so pixels that no
    // run reaches stay black.
    size_t pixelBytes = std::min<size_t>(header.pixelBytes, surface->header.biSizeImage);
    DecodeQmgRuns(file + header.runsOffset, header.runsSize, header.depth, surface->bits,
                  pixelBytes);
    return 1;
}

} // namespace

int LoadQmg(HWND window, ImageSurface* surface, const char* path) {
    const CharSet& charSet = ProgramCharSet();
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        FormatOpenDetail(MessageBuffer, path, charSet);
        ShowError(window, ErrNotFound, MessageBuffer);
        return 0;
    }

    uint64_t size = 0;
    if (!FindFileSize(file, &size)) {
        std::fclose(file);
        FormatSeekDetail(MessageBuffer, path, charSet);
        ShowError(window, ErrRead, MessageBuffer);
        return 0;
    }

    uint8_t* buffer = nullptr;
    if (size <= SIZE_MAX - BufferSlack)
        buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size + BufferSlack)));
    if (!buffer) {
        std::fclose(file);
        ShowError(window, ErrMemory);
        return 0;
    }

    size_t wanted = static_cast<size_t>(size);
    size_t got = std::fread(buffer, 1, wanted, file);
    std::fclose(file);
    if (got != wanted) {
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
