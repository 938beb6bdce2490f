#pragma once
// Helpers for tests that run the program's Win32 code under Wine: catching
// and answering message boxes and dialogs, an owner window, drops as the
// shell makes them, reading back what a window shows, temporary folders on
// the Linux side reached through Wine's Z: drive, and whole-file reading and
// writing. Every helper works on the calling thread.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// ---- Message boxes and dialogs ---------------------------------------------

enum class BoxIcon { None, Error, Warning, Information, Question, Other };

// What a dialog showed when it was activated.
struct CapturedBox {
    HWND window;              // no longer valid once the dialog is closed
    HWND owner;               // GetWindow(GW_OWNER)
    std::string caption;      // GetWindowTextA of the dialog
    std::string text;         // the message: static control 0xFFFF, empty if none
    std::wstring wideCaption; // the same two read as UTF-16 (GetWindowTextW)
    std::wstring wideText;
    BoxIcon icon;                     // the icon beside the message
    std::vector<std::string> buttons; // texts of the visible push buttons, in z-order
    int answer;                       // the command posted to close it; 0 if the handler did
    bool fileDialog;                  // an open or save dialog: it has a file-name field
    bool readOnlyBoxShown;            // a file dialog that showed its "read only" check box
                                      // (known once the dialog closed)
};

// Decides what to do with a dialog. Return true after answering it yourself
// (e.g. typing a name into a file dialog and posting IDOK); return false to
// have it closed with the capture's default answer.
using DialogHandler = std::function<bool(HWND dialog, const CapturedBox& seen)>;

// While alive, a WH_CBT hook on the calling thread sees every dialog of
// window class "#32770" (message boxes, file dialogs) when it is first
// activated, records it, and closes it: through the handler when one is set
// and takes it, otherwise by posting WM_COMMAND with the default answer
// (IDOK unless changed). One capture at a time.
//
// The program's open and save dialogs never offer to open a file read-only:
// a file dialog that shows that check box fails the running test.
class DialogCapture {
  public:
    DialogCapture();
    ~DialogCapture();
    DialogCapture(const DialogCapture&) = delete;
    DialogCapture& operator=(const DialogCapture&) = delete;

    const std::vector<CapturedBox>& boxes() const { return boxes_; }
    size_t count() const { return boxes_.size(); }
    void clear() { boxes_.clear(); }

    void setDefaultAnswer(int command) { defaultAnswer_ = command; }
    void setHandler(DialogHandler handler) { handler_ = std::move(handler); }

  private:
    static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam);
    void onActivate(HWND dialog);
    void onDestroy(HWND dialog);

    HHOOK hook_ = nullptr;
    int defaultAnswer_ = IDOK;
    DialogHandler handler_;
    std::vector<CapturedBox> boxes_;
    std::vector<HWND> open_; // dialogs seen and not yet destroyed
};

// The caption, text, icon and buttons of a dialog, read as DialogCapture does.
CapturedBox ReadDialog(HWND dialog);

// ---- Windows ----------------------------------------------------------------

// Under Wine without a window manager, every top-level window that closes
// (each message box) costs 2 s: Wine's X11 driver waits for a manager that
// is not there. This tells the driver, for this test program only (registry
// HKCU\Software\Wine\AppDefaults\<exe>\X11 Driver, Managed = N), to map
// its windows unmanaged; USER and GDI behave the same. It must run before
// the process's first window; DialogCapture and CreateTestWindow call it.
// Does nothing outside Wine.
void UseUnmanagedWineWindows();

// A plain top-level window (class "QmgTestWindow", DefWindowProcA) with a
// client area of the given size; shown when `visible`. The caller destroys
// it, or uses TestWindow.
HWND CreateTestWindow(bool visible = false, int clientWidth = 640, int clientHeight = 480);

// Owns one CreateTestWindow window for a test's lifetime.
class TestWindow {
  public:
    explicit TestWindow(bool visible = false, int clientWidth = 640, int clientHeight = 480)
        : handle_(CreateTestWindow(visible, clientWidth, clientHeight)) {}
    ~TestWindow() {
        if (handle_)
            DestroyWindow(handle_);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND handle() const { return handle_; }

  private:
    HWND handle_;
};

// Dispatches every message waiting for the calling thread.
void PumpMessages();

// The file-name field of a file dialog: the explorer style's combo box or
// the old style's edit field; null for any other dialog.
HWND FileNameField(HWND dialog);

// The window's title, whole.
std::string WindowTitle(HWND window);
SIZE ClientSize(HWND window);
RECT WindowRect(HWND window);
// Whether the menu item of `command` in the window's menu is checked.
bool IsChecked(HWND window, UINT command);

// The client area's pixels as 0xRRGGBB, rows top first, read from the
// window's own device context into a 32-bit DIB section.
struct ClientPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
ClientPixels ReadClientPixels(HWND window);
// One pixel of the client area, read with GetPixel (a COLORREF).
COLORREF WindowPixel(HWND window, int x, int y);
// Paints the whole client area in one colour from outside the program.
void FillClient(HWND window, COLORREF colour);

// ---- Drops ------------------------------------------------------------------

// A drop as the shell makes one: a moveable DROPFILES block (GlobalAlloc),
// the ANSI paths each with its zero, one more zero. Null when no memory.
HDROP MakeDrop(const std::vector<std::string>& paths);
// Whether the block of a drop was released (DragFinish). A freed block's
// size is 0, under Wine as on Windows; Wine hands the same handle to the
// next moveable block, so ask right after the window took the drop.
bool DropReleased(HDROP drop);
// Sends WM_DROPFILES with a new drop of `paths`; true when the window
// released the drop's memory, as the shell expects of it.
bool SendDrop(HWND window, const std::vector<std::string>& paths);

// ---- Paths ------------------------------------------------------------------

// "/tmp/x/a.QMG" <-> "Z:\tmp\x\a.QMG". LinuxPathFromWine also maps other
// drives through Wine's own mapping; an empty result means no mapping.
std::string WinePathFromLinux(const std::string& linuxPath);
std::string LinuxPathFromWine(const std::string& winePath);

// The Wine path of a file in the project's tests/data folder, e.g.
// TestDataPath("good/manifest.txt").
std::string TestDataPath(const std::string& relative);

// An environment variable's value; empty when it is not set.
std::string EnvironmentText(const char* name);

// A new, empty folder under /tmp, removed with everything in it when the
// object dies.
class TempDir {
  public:
    explicit TempDir(const char* tag = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& winePath() const { return winePath_; } // "Z:\tmp\qmg-..."
    std::string linuxPath() const { return LinuxPathFromWine(winePath_); }
    std::string file(const std::string& name) const { return winePath_ + "\\" + name; }

  private:
    std::string winePath_;
};

// Text in the ANSI code page <-> UTF-16.
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

// The file helpers below take ANSI paths and call the W functions, so that
// paths longer than MAX_PATH work as they do for the program.
bool CreateFolder(const std::string& path);
// Removes a folder and everything in it. True when it is gone.
bool RemoveFolderTree(const std::string& path);

// ---- Files ------------------------------------------------------------------

// The whole file, or nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);
// True when the file can be opened with no sharing at all, that is when no
// handle to it is open anywhere (Wine enforces share modes as Windows does).
bool NoHandleOpenOn(const std::string& path);
// The names in a folder, "." and ".." left out, sorted.
std::vector<std::string> ListFolder(const std::string& path);
