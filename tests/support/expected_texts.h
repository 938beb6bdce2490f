#pragma once
// The texts that the viewer shows for a path (error boxes, window titles),
// composed as the program composes them: by its own composing functions,
// into buffers of its own sizes, in the code page in force. A path too long
// for its buffer is thus shortened in the middle exactly as the user sees
// it, and an expectation holds wherever the test's files lie. How the
// shortening looks is checked on its own (text_matchers.h, the text tests).

#include <cstdint>
#include <string>

// The box text of `code` and `detail` (empty: none).
std::string BoxText(int code, const std::string& detail = std::string());

// "File Not Found : at open %s "
std::string OpenFailedBox(const std::string& path);
// "File Not Found : at open write file [%s]"
std::string OpenWriteFailedBox(const std::string& path);
// "File Read Error : at seek file [%s]"
std::string SeekFailedBox(const std::string& path);
// "File Write Error : at write file [%s]"
std::string WriteFailedBox(const std::string& path);
// "File Write Error : at overwrite shown picture [%s]"
std::string ShownPictureBox(const std::string& path);
// "Error : path too long [%s]"
std::string PathTooLongBox(const std::string& path);

// "(%d):[%d/%d]|%s"
std::string ShownTitleText(int32_t count, int32_t image, int32_t imageCount,
                           const std::string& path);
// "Error|%s"
std::string ErrorTitleText(const std::string& path);
// "%s is saved."
std::string SavedTitleText(const std::string& path);
