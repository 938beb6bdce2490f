#include "dialog_driver_win32.h"

namespace {

// The file-name field of the explorer-style dialog (a combo box) or of the
// old style (an edit field).
constexpr int FileNameCombo = 0x47C;
constexpr int FileNameEdit = 0x480;

std::string WindowText(HWND window) {
    char text[2048];
    int length = GetWindowTextA(window, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

} // namespace

DialogDriver::DialogDriver() {
    capture_.setHandler(
        [this](HWND dialog, const CapturedBox& box) { return AnswerDialog(dialog, box); });
}

bool DialogDriver::AnswerDialog(HWND dialog, const CapturedBox& box) {
    HWND field = GetDlgItem(dialog, FileNameCombo);
    if (field == nullptr) {
        field = GetDlgItem(dialog, FileNameEdit);
    }
    SeenDialog seen;
    seen.fileDialog = field != nullptr;
    seen.caption = box.caption;
    seen.text = field != nullptr ? WindowText(field) : box.text;
    seen_.push_back(seen);

    if (steps_.empty()) {
        ++unexpected_;
        PostMessageA(dialog, WM_COMMAND, seen.fileDialog ? IDCANCEL : IDOK, 0);
        return true;
    }
    DialogStep step = steps_.front();
    steps_.pop_front();
    if (step.typeName && field != nullptr) {
        SetWindowTextA(field, step.name.c_str());
    }
    PostMessageA(dialog, WM_COMMAND, step.button, 0);
    return true;
}
