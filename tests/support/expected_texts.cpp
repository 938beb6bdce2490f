#include "expected_texts.h"

#include "base/buffer_sizes.h"
#include "base/charset.h"
#include "base/error_text.h"
#include "base/text_format.h"
#include "image/file_stack.h"

namespace {

using DetailFormat = void (*)(char* out, const char* path, const CharSet& charSet);

std::string PathBox(int code, DetailFormat format, const std::string& path) {
    char detail[MessageBufferSize];
    format(detail, path.c_str(), ProgramCharSet());
    return BoxText(code, detail);
}

} // namespace

std::string BoxText(int code, const std::string& detail) {
    char text[ErrorTextSize];
    ComposeErrorText(text, sizeof text, code, detail.c_str(), ProgramCharSet());
    return text;
}

std::string OpenFailedBox(const std::string& path) {
    return PathBox(ErrNotFound, FormatOpenDetail, path);
}

std::string OpenWriteFailedBox(const std::string& path) {
    return PathBox(ErrNotFound, FormatOpenWriteDetail, path);
}

std::string SeekFailedBox(const std::string& path) {
    return PathBox(ErrRead, FormatSeekDetail, path);
}

std::string WriteFailedBox(const std::string& path) {
    return PathBox(ErrWrite, FormatWriteDetail, path);
}

std::string ShownPictureBox(const std::string& path) {
    return PathBox(ErrWrite, FormatShownPictureDetail, path);
}

std::string PathTooLongBox(const std::string& path) {
    return PathBox(ErrGeneral, FormatPathTooLongDetail, path);
}

std::string ShownTitleText(int32_t count, int32_t image, int32_t imageCount,
                           const std::string& path) {
    char title[TitleBufferSize];
    ComposeShownTitle(title, sizeof title, count, image, imageCount, path.c_str(),
                      ProgramCharSet());
    return title;
}

std::string ErrorTitleText(const std::string& path) {
    char title[TitleBufferSize];
    ComposeErrorTitle(title, sizeof title, path.c_str(), ProgramCharSet());
    return title;
}

std::string SavedTitleText(const std::string& path) {
    char title[MessageBufferSize];
    FormatShortened(title, sizeof title, "", path.c_str(), " is saved.", ProgramCharSet());
    return title;
}
