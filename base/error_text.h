#pragma once
// The program's error codes and the one place where an error box's text is
// composed.

#include <cstddef>

#include "base/buffer_sizes.h"
#include "base/charset.h"

enum ErrorCode {
    ErrGeneral = -5,
    ErrWrite = -4,
    ErrRead = -3,
    ErrNotFound = -2,
    ErrMemory = -1,
};

// The box text for `code` and `detail` (null or empty: no detail):
//   -5 "Error" + " : " + detail
//   -4 "File Write Error", -3 "File Read Error", -2 "File Not Found",
//   -1 "Memory allocation Error Not Enough Memory", each + " : at " + detail
//   any other code: "Unknown Type Error", the detail ignored.
// A detail too long for the buffer is shortened in the middle.
void ComposeErrorText(char* out, size_t outSize, int code, const char* detail,
                      const CharSet& charSet);

// Detail texts that carry a path: prefix + path + suffix into a buffer of
// MessageBufferSize bytes, the path shortened in the middle when needed.
//   "open %s "             a QMG file that cannot be opened
//   "open write file [%s]" an output file that cannot be created
//   "write file [%s]"      an output file that could not be written whole
//   "seek file [%s]"       a file whose size cannot be found
//   "path too long [%s]"   a path longer than the program's path buffers
//                          (PathBufferSize), or than a file dialog takes
void FormatOpenDetail(char* out, const char* path, const CharSet& charSet);
void FormatOpenWriteDetail(char* out, const char* path, const CharSet& charSet);
void FormatWriteDetail(char* out, const char* path, const CharSet& charSet);
void FormatSeekDetail(char* out, const char* path, const CharSet& charSet);
void FormatPathTooLongDetail(char* out, const char* path, const CharSet& charSet);

// Detail texts of the command-line tool, same form:
//   "output file exists, -f replaces it [%s]" an output that -f would be
//                                    needed for
//   "open write folder [%s]"         a folder for the outputs that is not there
//   "output cannot be replaced [%s]" an output that is a folder, a dangling
//                                    link or another thing never replaced
//   "not a regular file [%s]"        an input that is a FIFO, a device, a socket
//   "output is the source itself [%s]" an output that would replace its input
//   "output file [%s] already made from [%s]" an output of an earlier input
//                                    of the same run; each path gets half
//   "write standard output"          standard output could not take it all
void FormatOutputExistsDetail(char* out, const char* path, const CharSet& charSet);
void FormatOpenFolderDetail(char* out, const char* path, const CharSet& charSet);
void FormatNotReplaceableDetail(char* out, const char* path, const CharSet& charSet);
void FormatNotRegularDetail(char* out, const char* path, const CharSet& charSet);
void FormatSourceIsTargetDetail(char* out, const char* path, const CharSet& charSet);
void FormatRepeatedOutputDetail(char* out, const char* path, const char* firstSource,
                                const CharSet& charSet);
constexpr char StandardOutputWriteDetail[] = "write standard output";

// Detail texts of the viewer's save and file dialogs, same form:
//   "overwrite shown picture [%s]" a save whose target is the very file of
//                                  the picture on screen
//   "%s dialog error [0x%04lX]"    the open or the save dialog could not be
//                                  shown, with the dialog's own error code
void FormatShownPictureDetail(char* out, const char* path, const CharSet& charSet);
void FormatDialogErrorDetail(char* out, const char* dialogName, unsigned long code);

// The detail of the ErrGeneral box for a picture whose size the file format
// allows but that this platform cannot draw.
constexpr char DrawSizeErrorDetail[] = "draw size error";
