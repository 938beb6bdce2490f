#include "dialog_driver_win32.h"

#include <commdlg.h>

namespace {

DialogDriver* ActiveDriver = nullptr;
constexpr UINT_PTR MeanwhileTimer = 0x5157;

} // namespace

DialogDriver::DialogDriver() {
    ActiveDriver = this;
    capture_.setHandler(
        [this](HWND dialog, const CapturedBox& box) { return AnswerDialog(dialog, box); });
}

DialogDriver::~DialogDriver() {
    if (ActiveDriver == this)
        ActiveDriver = nullptr;
}

void DialogDriver::FinishStep(HWND dialog, const DialogStep& step) {
    HWND field = FileNameField(dialog);
    if (step.typeName && field != nullptr) {
        SetWindowTextA(field, step.name.c_str());
    }
    if (step.button != 0) {
        PostMessageA(dialog, WM_COMMAND, step.button, 0);
    }
}

void CALLBACK DialogDriver::RunMeanwhile(HWND dialog, UINT, UINT_PTR timer, DWORD) {
    KillTimer(dialog, timer);
    DialogDriver* driver = ActiveDriver;
    if (driver == nullptr)
        return;
    auto found = driver->waiting_.find(dialog);
    if (found == driver->waiting_.end())
        return;
    DialogStep step = std::move(found->second);
    driver->waiting_.erase(found);
    step.meanwhile(dialog);
    FinishStep(dialog, step);
}

bool DialogDriver::AnswerDialog(HWND dialog, const CapturedBox& box) {
    HWND field = FileNameField(dialog);
    SeenDialog seen;
    seen.fileDialog = box.fileDialog;
    seen.caption = box.caption;
    seen.text = field != nullptr ? WindowTitle(field) : box.text;
    seen_.push_back(seen);

    if (steps_.empty()) {
        ++unexpected_;
        PostMessageA(dialog, WM_COMMAND, seen.fileDialog ? IDCANCEL : IDOK, 0);
        return true;
    }
    DialogStep step = steps_.front();
    steps_.pop_front();
    if (step.meanwhile) {
        // From the dialog's own loop, after it has filled its controls.
        waiting_[dialog] = std::move(step);
        SetTimer(dialog, MeanwhileTimer, 50, RunMeanwhile);
        return true;
    }
    FinishStep(dialog, step);
    return true;
}

namespace {

OpenDialogAnswer* PendingAnswer = nullptr;

void CALLBACK AnswerLater(HWND dialog, UINT, UINT_PTR timer, DWORD) {
    KillTimer(dialog, timer);
    OpenDialogAnswer* answer = PendingAnswer;
    HWND field = FileNameField(dialog);
    answer->proposed = WindowTitle(field);
    char folderPath[MAX_PATH * 4] = {};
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
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    } else {
        SetWindowTextA(field, answer->name);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    }
}

} // namespace

DialogHandler AnswerOpenDialog(OpenDialogAnswer* answer) {
    return [answer](HWND dialog, const CapturedBox& seen) {
        if (!seen.fileDialog) {
            return false; // an error box after the dialog: OK
        }
        ++answer->shown;
        answer->caption = seen.caption;
        PendingAnswer = answer;
        SetTimer(dialog, 1, 50, AnswerLater);
        return true;
    };
}
