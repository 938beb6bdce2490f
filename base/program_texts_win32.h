#pragma once
// The program's own texts: its name, and its Japanese texts.

// The program's name: the main window's class name and first title, and the
// caption of the common error box.
constexpr char ProgramName[] = "VOLKEP Load";

// The Japanese texts are written once in the source as UTF-16 and converted
// on first use into the ANSI code page in force (WideCharToMultiByte with
// CP_ACP): code page 932 bytes on a Japanese system, UTF-8 under the
// program's manifest.

enum ProgramTextId {
    TextCreateCompatibleDcFailed, // "内部エラーです（CreateCompatibleDC in KVmake）"
    TextCreateDibSectionFailed,   // "内部エラーです（CreateDIBSection in KVmake）"
    TextOpenDialogTitle,          // "ファイルを読み込む"
    TextSaveDialogTitle,          // "ファイルにセーブ"
    TextAllFiles,                 // "すべてのファイル"
    ProgramTextCount,
};

// The text in the ANSI code page; the pointer stays valid for the whole run.
const char* ProgramText(ProgramTextId id);
