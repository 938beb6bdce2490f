#pragma once
// Answers the common dialogs and message boxes that a command opens, on top
// of DialogCapture's CBT hook: by a script of steps, each dialog answered by
// the next step when it is first activated, or after an action run while it
// is open (DialogDriver); or the open dialog alone, answered once it has
// filled its controls (AnswerOpenDialog). What each dialog showed is kept
// for the test to check.

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_support_win32.h"

// What a user does while a dialog is open, in its message loop: drop files
// on the window behind it, click or press keys there.
using WhileOpen = std::function<void(HWND dialog)>;

struct DialogStep {
    bool typeName;       // put `name` into the file-name field before answering
    std::string name;    // what to type
    int button;          // IDOK, IDCANCEL, IDYES, IDNO
    WhileOpen meanwhile; // run before the answer, once the dialog has filled its controls
};

struct SeenDialog {
    bool fileDialog;     // a file dialog (it has a file-name field); else a box
    std::string caption; // the window's title
    std::string text;    // the file-name field, or the box's message
};

// One driver at a time, on the thread that opens the dialogs.
class DialogDriver {
  public:
    DialogDriver();
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // The answers, in the order in which the dialogs will appear.
    void Confirm() { steps_.push_back({false, "", IDOK, nullptr}); }
    void Type(const std::string& name) { steps_.push_back({true, name, IDOK, nullptr}); }
    void Cancel() { steps_.push_back({false, "", IDCANCEL, nullptr}); }
    void Answer(int button) { steps_.push_back({false, "", button, nullptr}); }
    // Runs `meanwhile` while the dialog is open, then presses `button` (0:
    // `meanwhile` has answered); the dialogs that `meanwhile` brings take the
    // steps after this one.
    void Meanwhile(WhileOpen meanwhile, int button) {
        steps_.push_back({false, "", button, std::move(meanwhile)});
    }
    // The same, then types `name` and presses OK.
    void MeanwhileType(WhileOpen meanwhile, const std::string& name) {
        steps_.push_back({true, name, IDOK, std::move(meanwhile)});
    }

    const std::vector<SeenDialog>& Seen() const { return seen_; }
    // Steps that no dialog took.
    size_t Unused() const { return steps_.size(); }
    // Dialogs that came when no step was left; each was cancelled.
    int Unexpected() const { return unexpected_; }

  private:
    bool AnswerDialog(HWND dialog, const CapturedBox& box);
    static void FinishStep(HWND dialog, const DialogStep& step);
    static void CALLBACK RunMeanwhile(HWND dialog, UINT, UINT_PTR timer, DWORD);

    DialogCapture capture_;
    std::deque<DialogStep> steps_;
    std::map<HWND, DialogStep> waiting_; // steps whose action has yet to run
    std::vector<SeenDialog> seen_;
    int unexpected_ = 0;
};

// Answers the open dialog: reads the proposed name, the folder and the
// file types, types `name` and presses OK (or Cancel when `name` is null).
// The dialog fills its controls after it is first activated, so the answer
// comes from a timer that runs in the dialog's own message loop.
struct OpenDialogAnswer {
    const char* name;
    std::string proposed;
    std::string folder;
    std::string caption;
    std::vector<std::string> filters;
    int shown = 0;
};

// A handler for DialogCapture that answers a file dialog with `answer` and
// leaves every other box to the capture's default answer.
DialogHandler AnswerOpenDialog(OpenDialogAnswer* answer);
