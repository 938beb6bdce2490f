#include "test_support_win32.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

DialogCapture* ActiveCapture = nullptr;

std::wstring WideWindowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return text;
}

std::string ClassName(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

BoxIcon IconKind(HICON icon) {
    if (!icon)
        return BoxIcon::None;
    // The system's icons are shared: the box shows the very handle that
    // LoadIcon gives for the same id.
    if (icon == LoadIconA(nullptr, IDI_HAND))
        return BoxIcon::Error;
    if (icon == LoadIconA(nullptr, IDI_EXCLAMATION))
        return BoxIcon::Warning;
    if (icon == LoadIconA(nullptr, IDI_ASTERISK))
        return BoxIcon::Information;
    if (icon == LoadIconA(nullptr, IDI_QUESTION))
        return BoxIcon::Question;
    return BoxIcon::Other;
}

struct ChildScan {
    BoxIcon icon = BoxIcon::None;
    std::vector<std::string> buttons;
};

BOOL CALLBACK ScanChild(HWND child, LPARAM context) {
    ChildScan* scan = reinterpret_cast<ChildScan*>(context);
    LONG style = GetWindowLongA(child, GWL_STYLE);
    std::string className = ClassName(child);
    if (lstrcmpiA(className.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
        HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        if (icon && scan->icon == BoxIcon::None)
            scan->icon = IconKind(icon);
    } else if (lstrcmpiA(className.c_str(), "Button") == 0 && (style & WS_VISIBLE)) {
        LONG kind = style & BS_TYPEMASK;
        if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON)
            scan->buttons.push_back(WindowTitle(child));
    }
    return TRUE;
}

} // namespace

CapturedBox ReadDialog(HWND dialog) {
    CapturedBox box{};
    box.window = dialog;
    box.owner = GetWindow(dialog, GW_OWNER);
    box.caption = WindowTitle(dialog);
    box.wideCaption = WideWindowText(dialog);
    if (HWND text = GetDlgItem(dialog, 0xFFFF)) {
        box.text = WindowTitle(text);
        box.wideText = WideWindowText(text);
    }
    ChildScan scan;
    EnumChildWindows(dialog, ScanChild, reinterpret_cast<LPARAM>(&scan));
    box.icon = scan.icon;
    box.buttons = std::move(scan.buttons);
    box.fileDialog = FileNameField(dialog) != nullptr;
    box.readOnlyBoxShown = false; // known once the dialog has settled: see onDestroy
    return box;
}

DialogCapture::DialogCapture() {
    UseUnmanagedWineWindows();
    ActiveCapture = this;
    hook_ = SetWindowsHookExA(WH_CBT, HookProc, nullptr, GetCurrentThreadId());
}

DialogCapture::~DialogCapture() {
    if (hook_)
        UnhookWindowsHookEx(hook_);
    if (ActiveCapture == this)
        ActiveCapture = nullptr;
}

LRESULT CALLBACK DialogCapture::HookProc(int code, WPARAM wParam, LPARAM lParam) {
    DialogCapture* capture = ActiveCapture;
    if (capture && code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wParam);
        if (ClassName(window) == "#32770")
            capture->onActivate(window);
    } else if (capture && code == HCBT_DESTROYWND) {
        HWND window = reinterpret_cast<HWND>(wParam);
        auto& open = capture->open_;
        if (std::find(open.begin(), open.end(), window) != open.end())
            capture->onDestroy(window);
        open.erase(std::remove(open.begin(), open.end(), window), open.end());
    }
    return CallNextHookEx(capture ? capture->hook_ : nullptr, code, wParam, lParam);
}

void DialogCapture::onActivate(HWND dialog) {
    // A dialog is activated again when a box on top of it closes; it is
    // recorded and answered once.
    if (std::find(open_.begin(), open_.end(), dialog) != open_.end())
        return;
    open_.push_back(dialog);
    CapturedBox box = ReadDialog(dialog);
    bool answered = handler_ && handler_(dialog, box);
    if (!answered) {
        box.answer = defaultAnswer_;
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(defaultAnswer_, BN_CLICKED), 0);
    }
    boxes_.push_back(std::move(box));
}

void DialogCapture::onDestroy(HWND dialog) {
    // Wine's file dialog hides the controls that its flags leave out after
    // it was first activated; when it closes, its controls are as it showed
    // them, and they are still there.
    constexpr int ReadOnlyCheckBox = 0x410;
    HWND readOnly = GetDlgItem(dialog, ReadOnlyCheckBox);
    for (CapturedBox& box : boxes_) {
        if (box.window != dialog || !box.fileDialog)
            continue;
        box.readOnlyBoxShown =
            readOnly != nullptr && (GetWindowLongA(readOnly, GWL_STYLE) & WS_VISIBLE) != 0;
        EXPECT_FALSE(box.readOnlyBoxShown)
            << "the file dialog \"" << box.caption << "\" offers to open read-only";
    }
}
