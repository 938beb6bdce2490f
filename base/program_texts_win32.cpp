#include "base/program_texts_win32.h"

#include <windows.h>

namespace {

// UTF-16, so that the texts do not depend on the code page of the machine
// that builds the program nor of the one that runs it.
const wchar_t* const WideTexts[ProgramTextCount] = {
    L"内部エラーです（CreateCompatibleDC in KVmake）",
    L"内部エラーです（CreateDIBSection in KVmake）",
    L"ファイルを読み込む",
    L"ファイルにセーブ",
    L"すべてのファイル",
};

// Room for the longest text in any ANSI code page: UTF-8 takes at most 3
// bytes per UTF-16 unit, and no text has more than 40 units.
constexpr int AnsiTextSize = 256;

char AnsiTexts[ProgramTextCount][AnsiTextSize];
bool Converted[ProgramTextCount];

} // namespace

const char* ProgramText(ProgramTextId id) {
    if (id < 0 || id >= ProgramTextCount)
        return "";
    if (!Converted[id]) {
        int written = WideCharToMultiByte(CP_ACP, 0, WideTexts[id], -1, AnsiTexts[id], AnsiTextSize,
                                          nullptr, nullptr);
        if (written <= 0)
            AnsiTexts[id][0] = '\0';
        Converted[id] = true;
    }
    return AnsiTexts[id];
}
