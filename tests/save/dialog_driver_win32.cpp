#include "dialog_driver_win32.h"

#include <algorithm>
#include <cstring>

namespace {

DialogDriver* ActiveDriver = nullptr;

// The file-name field of the explorer-style dialog (a combo box) or of the
// old style (an edit field).
constexpr int FileNameCombo = 0x47C;
constexpr int FileNameEdit = 0x480;
// The message text of a message box.
constexpr int BoxText = 0xFFFF;

std::string WindowText(HWND window) {
    char text[2048];
    int length = GetWindowTextA(window, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

} // namespace

DialogDriver::DialogDriver() {
    ActiveDriver = this;
    hook_ = SetWindowsHookExA(WH_CBT, HookProc, nullptr, GetCurrentThreadId());
}

DialogDriver::~DialogDriver() {
    if (hook_ != nullptr) {
        UnhookWindowsHookEx(hook_);
        hook_ = nullptr;
    }
    ActiveDriver = nullptr;
}

LRESULT CALLBACK DialogDriver::HookProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && ActiveDriver != nullptr) {
        ActiveDriver->OnActivate(reinterpret_cast<HWND>(wParam));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void DialogDriver::OnActivate(HWND window) {
    char className[64];
    if (GetClassNameA(window, className, sizeof className) == 0 ||
        strcmp(className, "#32770") != 0) {
        return;
    }
    // A dialog is activated again when a box above it closes; it has been
    // answered already.
    if (std::find(answered_.begin(), answered_.end(), window) != answered_.end()) {
        return;
    }
    answered_.push_back(window);

    HWND field = GetDlgItem(window, FileNameCombo);
    if (field == nullptr) {
        field = GetDlgItem(window, FileNameEdit);
    }
    SeenDialog seen;
    seen.fileDialog = field != nullptr;
    seen.caption = WindowText(window);
    HWND textControl = field != nullptr ? field : GetDlgItem(window, BoxText);
    if (textControl != nullptr) {
        seen.text = WindowText(textControl);
    }
    seen_.push_back(seen);

    if (steps_.empty()) {
        ++unexpected_;
        PostMessageA(window, WM_COMMAND, seen.fileDialog ? IDCANCEL : IDOK, 0);
        return;
    }
    DialogStep step = steps_.front();
    steps_.pop_front();
    if (step.typeName && field != nullptr) {
        SetWindowTextA(field, step.name.c_str());
    }
    PostMessageA(window, WM_COMMAND, step.button, 0);
}
