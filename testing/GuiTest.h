#pragma once

// GUI test harness
// ================
// A GUI test program passes GUI to kestrova_tests and so links kestrova_gui_test_main. Its main
// starts an X server of its own (Xvfb, see PrivateDisplay.h: test programs that run side by side
// never share focus, pointer or clipboard) and the toolkit on it once, and for the whole run:
// a failed toolkit assertion is a test failure, toolkit log output goes to standard error (never a
// message box), and a modal dialog that no test expected fails the test and is answered with
// wxID_CANCEL, so that a fault shows as a failure and never as a hang.
//
// Fixture. Derive the test fixture from GuiTest. When the test ends (after the derived fixture's
// own members are gone) it runs what is still queued and fails the test when a top-level window
// is left behind (a dialog its creator never destroyed).
//
//   class PinEntryDialogTest : public testing_support::GuiTest {};
//   TEST_F(PinEntryDialogTest, OkFollowsTheLengthRules) {
//       CPinEntryDialog dialog(nullptr, "Token", 4, 8, 3, 3, true);
//       auto* ok = FindControl<wxButton>(&dialog, wxID_OK);
//       EXPECT_FALSE(ok->IsEnabled());
//   }
//
// Modal dialogs that the code under test shows: wrap the call in wxTEST_DIALOG and list, in order,
// every dialog it must show. Each expectation names the dialog class and decides the answer:
//   ExpectDialog<T>(answer)  hands the dialog, built but never shown, to answer(T&), which looks at
//                            it and returns the modal result the code under test then receives;
//   DriveDialog<T>(script)   shows the dialog for real and runs script(T&) inside its modal loop
//                            (type keys, click buttons); the result is whatever the dialog ended
//                            with, and a dialog the script leaves open fails the test;
//   wxExpectModal<wxMessageDialog>(wxID_YES), wxExpectModal<wxFileDialog>(path) as wx provides.
// A dialog of another class, one too many, or one expected but never shown fails the test.
//
//   wxTEST_DIALOG(ShowTokenError(nullptr, 0xA4),
//                 ExpectDialog<CMessageDialog>([](CMessageDialog& box) {
//                     EXPECT_EQ(box.GetTitle(), "Error");
//                     return wxID_OK;
//                 }));
//
// The macro splits its arguments at commas outside parentheses: keep commas in a lambda inside
// parentheses, or build the expectation in a variable first and pass the variable. To run a dialog
// of one's own under a script without any wxTEST_DIALOG, call RunModal(dialog, script).
//
// Controls are found the way the dialogs fix them: FindControl<T>(root, id),
// FindControlByName<T>(root, name[, index]), FindControlByLabel<T>(root, label), FindControls<T>(root)
// (every match, in creation order) and Labels(root) (the static texts, top to bottom as created).
// SamePixels(a, b) compares two bitmaps by size and pixels: icons are checked against the art
// provider or the program's icon resources that way.
//
// Events: ProcessPendingEvents() delivers what is queued (posted events, CallAfter, idle handlers,
// delayed deletion of destroyed windows); RunEventLoopUntil(condition[, timeout]) runs the event
// loop until the condition holds and returns false when the time-out passes first.
//
// Input: Click(button) presses a button as a user would, and fails the test instead when the button
// is disabled or hidden. SendKey(window, key[, modifiers]) (a WXK_ code or an ASCII code such as
// Ctrl+V's 22), SendText(window, text) (one character event per character, any script) and
// SendMouse(window, type) hand synthetic events to the window's own handlers and tell whether the
// handlers consumed them (true) or let them go on to the native control (false): for the program's
// own key and mouse handling. Keyboard types real keys and clicks real buttons through the X
// server (wxUIActionSimulator) into a window on screen, for the paths where the native control's
// own reaction matters (paste keys, Enter, Escape); each call returns once the input has arrived.
// A hook of a test's own (wxModalDialogHook) that lets a dialog run must run it with RunModal.

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/window.h>

// Failures of wxTEST_DIALOG are reported as test failures at the macro's line.
#define wxTEST_DIALOG_HOOK_CLASS ::testing_support::GuiModalHook
#include <wx/testing.h>

#include <chrono>
#include <functional>
#include <vector>

#include "testing/TimeLimits.h"

namespace testing_support {

// Long enough for a loaded CI machine, short enough that a stuck test still ends.
constexpr std::chrono::milliseconds kGuiTimeout = HangLimit(std::chrono::milliseconds(20000));

// Sets up what a GUI test run needs once the toolkit has started, and undoes it at the end.
class GuiTestSession {
public:
    GuiTestSession();
    ~GuiTestSession();
    GuiTestSession(const GuiTestSession&) = delete;
    GuiTestSession& operator=(const GuiTestSession&) = delete;
};

class GuiTest : public ::testing::Test {
protected:
    ~GuiTest() override;
};

void ProcessPendingEvents();
bool RunEventLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kGuiTimeout);

// Every window of type T below root (root included), in creation order.
template <class T>
std::vector<T*> FindControls(wxWindow* root)
{
    std::vector<T*> found;
    if (!root)
        return found;
    if (T* match = dynamic_cast<T*>(root))
        found.push_back(match);
    for (wxWindow* child : root->GetChildren()) {
        std::vector<T*> below = FindControls<T>(child);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

template <class T>
T* FindControl(wxWindow* root, int id)
{
    return root ? dynamic_cast<T*>(root->FindWindow(id)) : nullptr;
}

template <class T>
T* FindControlByName(wxWindow* root, const wxString& name, size_t index = 0)
{
    for (T* window : FindControls<T>(root)) {
        if (window->GetName() == name && index-- == 0)
            return window;
    }
    return nullptr;
}

template <class T>
T* FindControlByLabel(wxWindow* root, const wxString& label)
{
    for (T* window : FindControls<T>(root)) {
        if (window->GetLabel() == label)
            return window;
    }
    return nullptr;
}

// The labels of every static text below root, in creation order.
std::vector<wxString> Labels(wxWindow* root);
// The text of a label wrapped to its width, as it was given: the wrap's line breaks become the
// blanks they stand for (a line feed of the text's own is one of two, where a paragraph ends).
wxString UnwrappedText(const wxStaticText& label);
// Whether an unwrapped label text shows the text given, or a part of it: a word longer than a line
// (a long path) is broken inside it, and unwrapped the break leaves a blank that the text lacks.
bool ShowsAsWrapped(const wxString& unwrapped, const wxString& text);
bool ShowsPartAsWrapped(const wxString& unwrapped, const wxString& part);
// The labels of the buttons below root that are shown, in creation order: what the window offers.
std::vector<wxString> ShownButtons(wxWindow* root);
// The id of the button that Return presses in the dialog (its default item); wxID_NONE for none.
int OfferedAnswer(const wxTopLevelWindow& dialog);

bool SamePixels(const wxBitmap& first, const wxBitmap& second);

// Whether the window is the active one with its keyboard focus on an enabled control of its own:
// a key pressed now reaches it.
bool KeysReach(wxWindow& topLevel);

void Click(wxButton* button);
bool SendKey(wxWindow* window, int keyCode, int modifiers = wxMOD_NONE);
bool SendText(wxWindow* window, const wxString& text);
bool SendMouse(wxWindow* window, wxEventType type);

// Real input through the X server. Each call brings the target on screen, gives it the keyboard
// focus and returns once the toolkit has delivered the input. Type takes what the X keyboard map
// has keys for (ASCII); other characters go through SendText.
class Keyboard {
public:
    explicit Keyboard(wxWindow* target);
    void Type(const wxString& asciiText);
    void Press(int keyCode, int modifiers = wxMOD_NONE);
    void ClickMouse(int button);
    // Clicks the button count times in a row (2: a double-click, 3: a triple-click).
    void ClickMouseRepeatedly(int button, int count);

private:
    void Focus();
    void Deliver(const std::function<void()>& send);

    wxWindow* m_target;
};

// Runs dialog modally, for real; script runs inside the modal loop once the dialog is on screen.
// A dialog still open the time-out after its script returned fails the test and ends with wxID_ABORT.
int RunModal(wxDialog& dialog, const std::function<void()>& script, std::chrono::milliseconds timeout = kGuiTimeout);

class GuiModalHook : public wxTestingModalHook {
public:
    GuiModalHook(const char* file, int line, const char* func);

protected:
    int Enter(wxDialog* dialog) override;
    void ReportFailure(const wxString& message) override;

private:
    const char* m_file;
    int m_line;
};

template <class T>
class ExpectDialog : public wxExpectModalBase<T, ExpectDialog<T>> {
public:
    explicit ExpectDialog(std::function<int(T&)> answer) : m_answer(std::move(answer)) {}

protected:
    int OnInvoked(T* dialog) const override { return m_answer(*dialog); }

private:
    std::function<int(T&)> m_answer;
};

template <class T>
class DriveDialog : public wxExpectModalBase<T, DriveDialog<T>> {
public:
    explicit DriveDialog(std::function<void(T&)> script) : m_script(std::move(script)) {}

protected:
    int OnInvoked(T* dialog) const override
    {
        return RunModal(*dialog, [this, dialog] { m_script(*dialog); });
    }

private:
    std::function<void(T&)> m_script;
};

}  // namespace testing_support
