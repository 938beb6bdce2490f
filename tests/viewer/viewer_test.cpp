/*
 * Builds small pictures, encodes them as run-length files, and drives the viewer's main window
 * with real messages. A test's picture goes through QmgBytes to a file in the test's folder, and
 * DropFilesOn hands such paths to the window. ReadClientPixels, WindowTitle and the size helpers
 * then read back what the window shows. SetUp and TearDown bracket each test, because the
 * settings, the pending files and the window class belong to the whole process. AnswerOpenDialog
 * fills in an open dialog from a timer while that dialog's own loop runs.
 */
#include "viewer_test.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cstring>

#include "app/main_window_win32.h"
#include "app/program_texts_win32.h"
#include "export/save_commands_win32.h"
#include "image/file_stack.h"
#include "view/scale.h"

// The splits use integer halves, so with an odd size the right and bottom parts are larger: at
// width 5 columns 0 and 1 are left, 2 to 4 right.
TestPicture QuadrantPicture(int32_t width, int32_t height, uint32_t topLeft, uint32_t topRight,
                            uint32_t bottomLeft, uint32_t bottomRight) {
    TestPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            bool right = x >= width / 2;
            bool bottom = y >= height / 2;
            picture.pixels[static_cast<size_t>(y) * width + x] =
                bottom ? (right ? bottomRight : bottomLeft) : (right ? topRight : topLeft);
        }
    }
    return picture;
}

TestPicture PlainPicture(int32_t width, int32_t height, uint32_t colour) {
    return QuadrantPicture(width, height, colour, colour, colour, colour);
}

namespace {

void PutLe32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Writes one run as its value followed by its count: two bytes at depth 8, four bytes at any other
// depth.
void PutRun(std::vector<uint8_t>& bytes, int32_t depth, uint32_t value, uint8_t count) {
    if (depth == 8) {
        bytes.push_back(static_cast<uint8_t>(value));
    } else {
        bytes.push_back(static_cast<uint8_t>(value));       // blue
        bytes.push_back(static_cast<uint8_t>(value >> 8));  // green
        bytes.push_back(static_cast<uint8_t>(value >> 16)); // red
    }
    bytes.push_back(count);
}

} // namespace

std::vector<uint8_t> QmgBytes(const TestPicture& picture) {
    std::vector<uint8_t> bytes;
    bytes.push_back(static_cast<uint8_t>(picture.depth));
    bytes.insert(bytes.end(), {0, 0, 0});
    // Sizes are stored in units of four pixels, so 320 is written as 80. A size that is not a
    // multiple of four would be rounded down and no longer match the pixel data.
    PutLe32(bytes, static_cast<uint32_t>(picture.width / 4));
    PutLe32(bytes, static_cast<uint32_t>(picture.height / 4));
    if (picture.depth == 8) {
        for (size_t i = 0; i < 256; ++i) {
            // The table has 256 entries whatever the palette's size; missing ones are written as
            // black, so the pixel data begins at a fixed offset.
            uint32_t colour = i < picture.palette.size() ? picture.palette[i] : 0;
            bytes.push_back(static_cast<uint8_t>(colour));
            bytes.push_back(static_cast<uint8_t>(colour >> 8));
            bytes.push_back(static_cast<uint8_t>(colour >> 16));
            bytes.push_back(0);
        }
    }
    size_t position = 0;
    while (position < picture.pixels.size()) {
        uint32_t value = picture.pixels[position];
        size_t run = 1;
        // The count is one byte, so a run stops at 255. Runs ignore row ends: a plain 16 x 16
        // picture has 256 equal pixels and becomes a run of 255 and a run of 1.
        while (run < 255 && position + run < picture.pixels.size() &&
               picture.pixels[position + run] == value) {
            ++run;
        }
        PutRun(bytes, picture.depth, value, static_cast<uint8_t>(run));
        position += run;
    }
    return bytes;
}

ClientPixels ReadClientPixels(HWND window) {
    ClientPixels result;
    RECT client;
    GetClientRect(window, &client);
    result.width = client.right;
    result.height = client.bottom;
    if (result.width <= 0 || result.height <= 0) {
        return result;
    }

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = result.width;
    // A negative height makes the bitmap top-down, so the first word is the top-left pixel and
    // rows follow in reading order.
    info.bmiHeader.biHeight = -result.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC windowDc = GetDC(window);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    HBITMAP section = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memoryDc, section);
    BitBlt(memoryDc, 0, 0, result.width, result.height, windowDc, 0, 0, SRCCOPY);
    // GDI may batch drawing calls; the copy must be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
    const auto* words = static_cast<const uint32_t*>(bits);
    result.pixels.assign(words, words + static_cast<size_t>(result.width) * result.height);
    for (uint32_t& pixel : result.pixels) {
        // The top byte of a 32-bit pixel carries no colour, so it is cleared to let pixels compare
        // with 0xRRGGBB values.
        pixel &= 0xFFFFFF;
    }
    SelectObject(memoryDc, previous);
    DeleteObject(section);
    DeleteDC(memoryDc);
    ReleaseDC(window, windowDc);
    return result;
}

void DropFilesOn(HWND window, const std::vector<std::string>& paths) {
    // The extra byte is for the empty string that ends the list. Two paths of five characters need
    // the header, twice six bytes and this one.
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& path : paths) {
        size += path.size() + 1;
    }
    HGLOBAL block = GlobalAlloc(GHND, size);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    char* at = reinterpret_cast<char*>(drop) + sizeof(DROPFILES);
    for (const std::string& path : paths) {
        std::memcpy(at, path.c_str(), path.size() + 1);
        at += path.size() + 1;
    }
    *at = '\0';
    GlobalUnlock(block);
    // The block is not freed here: the handle goes to the window with the message.
    SendMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
}

std::string WindowTitle(HWND window) {
    char title[1100] = {};
    GetWindowTextA(window, title, sizeof title);
    return title;
}

SIZE ClientSize(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    return {client.right - client.left, client.bottom - client.top};
}

RECT WindowRect(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    return rect;
}

bool IsChecked(HWND window, UINT command) {
    return (GetMenuState(GetMenu(window), command, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

void ViewerTest::SetUp() {
    SyncWindowSize = 0;
    DisplayMode = ShrinkIfLarger;
    OpenPath[0] = '\0';
    SavePath[0] = '\0';
    LastDrawnWidth = -1;
    LastDrawnHeight = -1;
    PendingFiles = {};
    // Destroying a managed window waits for a window manager that the
    // virtual display does not have.
    UseUnmanagedWineWindows();
    window = StartMainWindow(GetModuleHandleA(nullptr), SW_SHOWNORMAL);
    ASSERT_NE(window, nullptr);
    PumpMessages();
}

int ViewerTest::DestroyNow() {
    // The window must go first, since its destruction is what posts the quit message collected
    // below. A quit message left in the queue would end the next message loop at once.
    DestroyWindow(window);
    window = nullptr;
    MSG message;
    int code = -1;
    while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        code = static_cast<int>(message.wParam);
    }
    return code;
}

void ViewerTest::TearDown() {
    if (window != nullptr) {
        DestroyNow();
    }
    // A class can be unregistered only once its windows are gone, hence the order. It lets the
    // next SetUp register the class afresh in the same process.
    UnregisterClassA(ProgramName, GetModuleHandleA(nullptr));
}

std::string ViewerTest::WritePicture(const std::string& name, const TestPicture& picture) {
    std::string path = folder.file(name);
    EXPECT_TRUE(WriteWholeFile(path, QmgBytes(picture))) << path;
    return path;
}

namespace {

// A timer callback gets no context argument, so the answer is passed through this variable. It
// serves one dialog at a time.
OpenDialogAnswer* PendingAnswer = nullptr;

void CALLBACK AnswerLater(HWND dialog, UINT, UINT_PTR timer, DWORD) {
    KillTimer(dialog, timer);
    OpenDialogAnswer* answer = PendingAnswer;
    HWND field = GetDlgItem(dialog, 0x47C);
    if (field == nullptr) {
        field = GetDlgItem(dialog, 0x480);
    }
    char text[PathBufferSize] = {};
    GetWindowTextA(field, text, sizeof text);
    // The proposed name is read before SetWindowTextA below replaces it.
    answer->proposed = text;
    char folderPath[PathBufferSize] = {};
    SendMessageA(dialog, CDM_GETFOLDERPATH, sizeof folderPath,
                 reinterpret_cast<LPARAM>(folderPath));
    answer->folder = folderPath;
    HWND types = GetDlgItem(dialog, 0x470);
    int count = static_cast<int>(SendMessageA(types, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char filter[256] = {};
        SendMessageA(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(filter));
        answer->filters.push_back(filter);
    }
    if (answer->name == nullptr) {
        // Posted rather than sent, so this callback returns before the dialog handles the button
        // and closes.
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    } else {
        SetWindowTextA(field, answer->name);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    }
}

} // namespace

DialogHandler AnswerOpenDialog(OpenDialogAnswer* answer) {
    // The handler keeps only the pointer, so the answer must outlive the dialog and its timer.
    return [answer](HWND dialog, const CapturedBox& seen) {
        if (seen.caption != ProgramText(TextOpenDialogTitle)) {
            return false; // an error box after the dialog: OK
        }
        ++answer->shown;
        answer->caption = seen.caption;
        PendingAnswer = answer;
        SetTimer(dialog, 1, 50, AnswerLater);
        return true;
    };
}
