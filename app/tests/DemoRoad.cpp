/*
 * Drives the program as a user does, for the road tests. A road's steps run on a separate user
 * thread, and each step is handed to the GUI thread through Post and waited for with a time-out.
 * RoadDialogHook catches every modal dialog: the program's own are held open until a step ends
 * them, while file, folder and message choosers are not shown and wait for an answer a step sets.
 * Dialog wraps a found window and reads, types, ticks, selects and presses through Inspect on the
 * GUI thread. The first failed step sets the hook's broken flag, after which every later step
 * returns at once.
 */
#include "app/tests/DemoRoad.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <sys/wait.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "app/ProgramFeatures.h"
#include "shell/FeatureRegistry.h"
#include "testing/Readability.h"

using namespace testing_support;

namespace demo_road {

// Shows every dialog the program brings up for real (the native choosers excepted, which are
// answered without being shown) and keeps it open until the user has ended it or the road is over.
class RoadDialogHook : public wxModalDialogHook {
public:
    // A native chooser being held: answer stays wxID_NONE until a step presses one of its buttons
    // by id, and path, when a step has set it, is what the chooser must hold before that answer is
    // returned.
    struct Native {
        wxDialog* dialog;
        int answer;
        wxString path;
    };

    // Read by the user thread: a change means that a dialog has come up.
    std::atomic<unsigned> appeared{0};
    // Set when a step has failed or the road has ended: the dialogs still open are cancelled.
    std::atomic<bool> over{false};
    // Set by the first failed step; later steps are skipped, and dialogs still open or unanswered
    // are then cancelled without a second failure being added.
    std::atomic<bool> broken{false};

    // GUI thread only. Whether the user may act on the window: a dialog of the program once it
    // is on screen and waiting, a native chooser once asked, any other window once on screen.
    bool IsWaitingForUser(wxTopLevelWindow* window)
    {
        // A native chooser waits for the user only until some step has answered it.
        if (Native* native = FindNative(window))
            return native->answer == wxID_NONE;
        // A program dialog counts only once KeepOpen has put it on m_waiting, so a dialog still
        // being set up is not offered to the steps; the cast holds because m_running holds only
        // dialogs.
        if (std::find(m_running.begin(), m_running.end(), window) != m_running.end())
            return static_cast<wxDialog*>(window)->IsModal() &&
                   std::find(m_waiting.begin(), m_waiting.end(), window) != m_waiting.end();
        // Any other window, such as one shown without a modal loop, counts once it is on screen.
        return window->IsShownOnScreen();
    }

    // The native choosers being asked, newest first: the toolkit does not list them among the
    // top-level windows.
    std::vector<wxTopLevelWindow*> Natives() const
    {
        std::vector<wxTopLevelWindow*> natives;
        // m_natives grows at its end, so reading it backwards puts the innermost chooser first.
        for (auto native = m_natives.rbegin(); native != m_natives.rend(); ++native)
            natives.push_back((*native)->dialog);
        return natives;
    }

    // Anything that is not a file chooser is taken as a folder chooser; paths are only given to
    // choosers that Dialog::SetPath has checked are one or the other.
    static void GivePath(wxDialog* dialog, const wxString& path)
    {
        if (auto* files = dynamic_cast<wxFileDialog*>(dialog))
            files->SetPath(path);
        else
            static_cast<wxDirDialog*>(dialog)->SetPath(path);
    }

    // The records pointed to live on AnswerNative's stack, so a returned pointer is good only
    // while that chooser is still being asked.
    Native* FindNative(wxTopLevelWindow* window)
    {
        for (Native* native : m_natives)
            if (native->dialog == window)
                return native;
        return nullptr;
    }

protected:
    // Called by the toolkit as each modal dialog starts; returning anything but wxID_NONE makes
    // ShowModal return that value without showing the dialog.
    int Enter(wxDialog* dialog) override
    {
        // A dialog already on m_running gets wxID_NONE, so the toolkit shows it normally rather
        // than this hook holding it a second time.
        for (wxDialog* running : m_running)
            if (running == dialog)
                return wxID_NONE;
        // File and folder choosers and message boxes are never shown: AnswerNative holds them
        // until a step answers.
        if (dynamic_cast<wxFileDialog*>(dialog) || dynamic_cast<wxDirDialog*>(dialog) ||
            dynamic_cast<wxMessageDialog*>(dialog))
            return AnswerNative(dialog);
        m_running.push_back(dialog);
        // The rise in appeared is what lets a Post that does not wait for the end return while its
        // call sits inside this dialog's loop.
        ++appeared;
        // KeepOpen, given to RunModal, holds the dialog until a step ends it; the result is the id
        // that ended the modal loop, or wxID_CANCEL when KeepOpen cancelled it.
        const int result = RunModal(*dialog, [this, dialog] { KeepOpen(dialog); }, kRoadTimeout);
        // Dialogs nest, so each one leaves m_running after those it opened have already left.
        m_running.erase(std::find(m_running.begin(), m_running.end(), dialog));
        return result;
    }

    void Exit(wxDialog*) override {}

private:
    // Waits until the steps end the dialog or the road is over; a dialog still modal then is
    // cancelled, with a failure unless an earlier step already failed.
    void KeepOpen(wxDialog* dialog)
    {
        m_waiting.push_back(dialog);
        // The event loop keeps running meanwhile, so posted steps and the dialog's own events are
        // handled.
        RunEventLoopUntil([&] { return !dialog->IsModal() || over; }, kRoadTimeout);
        m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), dialog));
        if (!dialog->IsModal())
            return;
        if (!broken)
            ADD_FAILURE() << "the road left \"" << dialog->GetTitle().utf8_str() << "\" open";
        dialog->EndModal(wxID_CANCEL);
    }

    // As in GivePath, anything that is not a file chooser is read as a folder chooser.
    static wxString ChosenPath(wxDialog* dialog)
    {
        if (auto* files = dynamic_cast<wxFileDialog*>(dialog))
            return files->GetPath();
        return static_cast<wxDirDialog*>(dialog)->GetPath();
    }

    // The toolkit's chooser takes a path in over the event loop, and on a busy machine it can
    // lose one given while it is still reading a folder: the path is given again until it holds.
    static bool TakePath(wxDialog* dialog, const wxString& path)
    {
        const auto deadline = std::chrono::steady_clock::now() + kRoadTimeout;
        // Each round waits up to five seconds for the chooser to report the path, then gives it
        // again; false comes only after a round ending past the deadline, so the last try can run
        // up to five seconds beyond it.
        while (!RunEventLoopUntil([&] { return ChosenPath(dialog) == path; }, std::chrono::seconds(5))) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            GivePath(dialog, path);
        }
        return true;
    }

    // The record lives in this frame and sits on m_natives only while the chooser is being asked,
    // which is how FindNative and the steps find it.
    int AnswerNative(wxDialog* dialog)
    {
        Native native{dialog, wxID_NONE, wxString()};
        m_natives.push_back(&native);
        ++appeared;
        // The answer is set on the GUI thread by Dialog::Click; over ends the wait when the road's
        // steps have finished.
        RunEventLoopUntil([&] { return native.answer != wxID_NONE || over; }, kRoadTimeout);
        // The path is made to hold before returning, so the program, reading the chooser once
        // ShowModal returns, finds the path the steps gave.
        if (native.answer == wxID_OK && !native.path.empty()) {
            EXPECT_TRUE(TakePath(dialog, native.path)) << native.path;
        }
        m_natives.erase(std::find(m_natives.begin(), m_natives.end(), &native));
        if (native.answer == wxID_NONE && !broken)
            ADD_FAILURE() << "the road left \"" << dialog->GetTitle().utf8_str() << "\" unanswered";
        // A chooser left unanswered returns as if cancelled.
        return native.answer == wxID_NONE ? wxID_CANCEL : native.answer;
    }

    // The program's dialogs inside RunModal, outermost first.
    std::vector<wxDialog*> m_running;
    // The dialogs whose KeepOpen is waiting: only these may be acted on.
    std::vector<wxDialog*> m_waiting;
    // Pointers to AnswerNative's stack records, oldest first.
    std::vector<Native*> m_natives;
};

namespace {

// The current test's hook, null outside SetUp to TearDown; RoadBroken treats null as broken, so a
// step run outside a test does nothing.
RoadDialogHook* g_hook = nullptr;
// Set by SetUp; DemoPath builds on it.
std::string g_demo;
// Readability faults already reported in this test, keyed by the fault text alone; SetUp clears
// it.
std::set<std::string> g_reportedFaults;

bool RoadBroken()
{
    return !g_hook || g_hook->broken;
}

// A failed step: reported once, and the steps after it are skipped.
void Fail(const std::string& what)
{
    // exchange makes only the first failure get reported, even when the user and GUI threads fail
    // together.
    if (g_hook && !g_hook->broken.exchange(true))
        ADD_FAILURE() << what;
}

// Shared by the waiting user thread and the posted call; abandoned, set once the wait has given
// up, makes a call that has not started yet skip itself.
struct Completion {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false;
};

// Hands the call to the GUI thread. With waitForEnd, waits until it has run; otherwise until it
// has run or a dialog has come up while it runs (the call is then inside that dialog's loop).
void Post(std::function<void()> call, bool waitForEnd, const std::string& what)
{
    if (RoadBroken())
        return;
    auto completion = std::make_shared<Completion>();
    // Read before posting, so a dialog that comes up while the call runs is seen as a change.
    const unsigned before = g_hook->appeared;
    wxTheApp->CallAfter([completion, call] {
        {
            std::lock_guard<std::mutex> hold(completion->lock);
            // Callers such as OnGuiThread capture their locals by reference, and those are gone
            // once the waiter has returned.
            if (completion->abandoned)
                return;
        }
        call();
        std::lock_guard<std::mutex> hold(completion->lock);
        completion->done = true;
        completion->changed.notify_all();
    });
    std::unique_lock<std::mutex> hold(completion->lock);
    const auto deadline = std::chrono::steady_clock::now() + kRoadTimeout;
    // Returns once the call is done or, without waitForEnd, once appeared has moved past its value
    // before the call.
    while (!completion->done && (waitForEnd || g_hook->appeared == before)) {
        // The wait wakes every 20 ms because a new dialog raises appeared without notifying; only
        // a wake-up past the deadline gives up.
        if (completion->changed.wait_until(hold, std::min(deadline, std::chrono::steady_clock::now() +
                                                                        std::chrono::milliseconds(20))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            // Set under the lock, so the posted call either sees it before running or has already
            // begun.
            completion->abandoned = true;
            hold.unlock();
            Fail(what + ": the program did not respond");
            return;
        }
    }
}

// Every step wrapped this way waits until its call has returned on the GUI thread.
void OnGuiThread(const std::function<void()>& call)
{
    Post(call, true, "a step");
}

// Polls the condition on the GUI thread until it holds; false (and the road failed) when the
// time-out passes first.
bool WaitFor(const std::function<bool()>& condition, const std::string& what)
{
    // The condition runs on the GUI thread every 50 ms; once the road is broken the loop is
    // skipped, Fail adds nothing and false comes back at once.
    const auto deadline = std::chrono::steady_clock::now() + kRoadTimeout;
    while (!RoadBroken()) {
        bool holds = false;
        OnGuiThread([&] { holds = condition(); });
        if (holds)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Fail("timed out waiting for " + what);
    return false;
}

// What the user reads as the window's caption: the native choosers show their message there.
wxString Caption(wxTopLevelWindow* window)
{
    if (auto* files = dynamic_cast<wxFileDialog*>(window))
        return files->GetMessage();
    if (auto* folders = dynamic_cast<wxDirDialog*>(window))
        return folders->GetMessage();
    return window->GetTitle();
}

// Whether the window is still there (GUI thread).
bool IsAlive(wxTopLevelWindow* window)
{
    // The native choosers are not among the top-level windows, so a chooser still on the hook
    // counts as alive.
    if (g_hook && g_hook->FindNative(window))
        return true;
    // A window already being deleted counts as gone.
    return std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), window) != wxTopLevelWindows.end() &&
           !window->IsBeingDeleted();
}

// Selects the row as a click on it does; false when the row does not become the selection.
bool SelectListRow(wxListCtrl* list, long row)
{
    // Selected and focused together, as a click leaves the row; the read-back tells whether the
    // list took it.
    list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    return (list->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) != 0;
}

// What the open windows say can be read: no static text smaller than its text, no list column
// that cuts what it shows, no explanation to scroll through. A window's own dialogs are among its children: the newest window goes
// first, so that a fault is named after the window that shows it; each fault is reported once a
// test.
void CheckReadable()
{
    // Faults are gathered on the GUI thread and reported from the user thread once the call has
    // returned.
    std::vector<std::pair<std::string, std::string>> faults;
    OnGuiThread([&] {
        for (auto node = wxTopLevelWindows.rbegin(); node != wxTopLevelWindows.rend(); ++node) {
            wxWindow* window = *node;
            if (!window->IsShownOnScreen())
                continue;
            const std::string caption = "\"" + window->GetLabel().utf8_string() + "\": ";
            for (const std::string& text : ClippedTexts(window))
                faults.emplace_back("clipped text " + text, caption);
            for (const std::string& cell : CutColumns(window))
                faults.emplace_back("cut column text " + cell, caption);
            for (const std::string& value : CutValues(window))
                faults.emplace_back("cut value " + value, caption);
            for (const std::string& text : ScrolledTexts(window))
                faults.emplace_back("scrolled text " + text, caption);
        }
    });
    // A fault already in g_reportedFaults, from any window, is not reported again.
    for (const auto& [fault, caption] : faults)
        if (g_reportedFaults.insert(fault).second)
            ADD_FAILURE() << caption << fault;
}

// Each line of the demo's environment file is NAME=VALUE, with the value the rest of the line
// taken as it stands; lines without '=' are skipped and existing variables are overwritten.
void LoadDemoEnvironment(const std::string& demo)
{
    std::istringstream lines(ReadTextFile(demo + "/environment"));
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 1);
    }
}

}  // namespace

Dialog::Dialog(wxTopLevelWindow* window, RoadDialogHook* hook) : m_window(window), m_hook(hook) {}

// A Dialog that was never found does nothing, so steps on a dialog that did not come up are
// skipped after WaitForDialog has failed.
void Dialog::Inspect(const std::function<void(wxTopLevelWindow&)>& call) const
{
    if (!IsOk())
        return;
    wxTopLevelWindow* window = m_window;
    OnGuiThread([&] {
        if (IsAlive(window))
            call(*window);
        else
            Fail("the dialog has gone");
    });
}

wxString Dialog::Title() const
{
    wxString title;
    Inspect([&](wxTopLevelWindow& window) { title = Caption(&window); });
    return title;
}

wxString Dialog::Text() const
{
    wxString text;
    Inspect([&](wxTopLevelWindow& window) {
        // One line per label, in the order Labels gives them.
        for (const wxString& label : Labels(&window))
            text << label << "\n";
    });
    return text;
}

// SetValue, unlike ChangeValue, sends the text-changed event, so the dialog reacts as it does to
// typing.
void Dialog::SetText(int id, const wxString& value)
{
    Inspect([&](wxTopLevelWindow& window) {
        if (auto* control = FindControl<wxTextCtrl>(&window, id))
            control->SetValue(value);
        else
            Fail("no text field " + std::to_string(id) + " in \"" + window.GetTitle().ToStdString() + "\"");
    });
}

void Dialog::SetText(const wxString& name, const wxString& value)
{
    Inspect([&](wxTopLevelWindow& window) {
        if (auto* control = FindControlByName<wxTextCtrl>(&window, name))
            control->SetValue(value);
        else
            Fail("no text field \"" + name.ToStdString() + "\" in \"" + window.GetTitle().ToStdString() + "\"");
    });
}

// index counts the text fields in the order FindControls returns them.
void Dialog::SetTextAt(size_t index, const wxString& value)
{
    Inspect([&](wxTopLevelWindow& window) {
        std::vector<wxTextCtrl*> controls = FindControls<wxTextCtrl>(&window);
        if (index < controls.size())
            controls[index]->SetValue(value);
        else
            Fail("no text field #" + std::to_string(index) + " in \"" + window.GetTitle().ToStdString() + "\"");
    });
}

wxString Dialog::GetTextAt(size_t index) const
{
    wxString value;
    Inspect([&](wxTopLevelWindow& window) {
        std::vector<wxTextCtrl*> controls = FindControls<wxTextCtrl>(&window);
        if (index < controls.size())
            value = controls[index]->GetValue();
        else
            Fail("no text field #" + std::to_string(index));
    });
    return value;
}

wxString Dialog::GetText(int id) const
{
    wxString value;
    Inspect([&](wxTopLevelWindow& window) {
        if (auto* control = FindControl<wxTextCtrl>(&window, id))
            value = control->GetValue();
        else
            Fail("no text field " + std::to_string(id));
    });
    return value;
}

// Ticks a check box or radio button and tells its owner, as a click does.
void Tick(wxWindow* control, bool checked)
{
    // Anything that is not a check box is taken as a radio button; callers check IsTickable first.
    auto* box = dynamic_cast<wxCheckBox*>(control);
    if (box)
        box->SetValue(checked);
    else
        dynamic_cast<wxRadioButton*>(control)->SetValue(checked);
    wxCommandEvent event(box ? wxEVT_CHECKBOX : wxEVT_RADIOBUTTON, control->GetId());
    event.SetInt(checked ? 1 : 0);
    event.SetEventObject(control);
    // The command event goes to the control and on to its parents' handlers, as a click's does.
    control->HandleWindowEvent(event);
}

bool IsTickable(wxWindow* control)
{
    return dynamic_cast<wxCheckBox*>(control) || dynamic_cast<wxRadioButton*>(control);
}

void Dialog::Check(int id, bool checked)
{
    Inspect([&](wxTopLevelWindow& window) {
        wxWindow* control = window.FindWindow(id);
        if (IsTickable(control))
            Tick(control, checked);
        else
            Fail("no check box " + std::to_string(id));
    });
}

void Dialog::Check(const wxString& label, bool checked)
{
    Inspect([&](wxTopLevelWindow& window) {
        for (wxWindow* control : FindControls<wxWindow>(&window)) {
            // GetLabelText drops mnemonic markers, so the label is compared as the user reads it.
            if (IsTickable(control) && wxControl::GetLabelText(control->GetLabel()) == label) {
                Tick(control, checked);
                return;
            }
        }
        Fail("no check box \"" + label.ToStdString() + "\"");
    });
}

void Dialog::Select(int id, const wxString& entry)
{
    Inspect([&](wxTopLevelWindow& window) {
        wxWindow* control = window.FindWindow(id);
        auto* items = dynamic_cast<wxItemContainer*>(control);
        auto* radios = dynamic_cast<wxRadioBox*>(control);
        // List-like controls and radio boxes are searched for the entry by its text.
        const int index = items ? items->FindString(entry) : radios ? radios->FindString(entry) : wxNOT_FOUND;
        if (index == wxNOT_FOUND) {
            Fail("no entry \"" + entry.ToStdString() + "\" in control " + std::to_string(id));
            return;
        }
        // wxEVT_CHOICE covers wxChoice; the other kinds set the event type of their own.
        wxEventType type = wxEVT_CHOICE;
        if (auto* choice = dynamic_cast<wxChoice*>(control)) {
            choice->SetSelection(index);
        } else if (auto* combo = dynamic_cast<wxComboBox*>(control)) {
            combo->SetSelection(index);
            type = wxEVT_COMBOBOX;
        } else if (auto* list = dynamic_cast<wxListBox*>(control)) {
            list->SetSelection(index);
            type = wxEVT_LISTBOX;
        } else {
            radios->SetSelection(index);
            type = wxEVT_RADIOBOX;
        }
        wxCommandEvent event(type, id);
        event.SetInt(index);
        event.SetString(entry);
        event.SetEventObject(control);
        control->HandleWindowEvent(event);
    });
}

void Dialog::SelectRow(int listId, const wxString& text)
{
    Inspect([&](wxTopLevelWindow& window) {
        auto* list = FindControl<wxListCtrl>(&window, listId);
        // FindItem from -1 searches from the first row for an item whose label is exactly the
        // text.
        const long row = list ? list->FindItem(-1, text) : wxNOT_FOUND;
        if (row == wxNOT_FOUND || !SelectListRow(list, row))
            Fail("no row \"" + text.ToStdString() + "\" to select in list " + std::to_string(listId));
    });
}

// The path is kept on the chooser's record, so AnswerNative makes it hold after an OK answer, and
// is also given at once.
void Dialog::SetPath(const wxString& path)
{
    Inspect([&](wxTopLevelWindow& window) {
        RoadDialogHook::Native* native = m_hook->FindNative(&window);
        auto* files = dynamic_cast<wxFileDialog*>(&window);
        auto* folders = dynamic_cast<wxDirDialog*>(&window);
        if (!native || (!files && !folders)) {
            Fail("\"" + Caption(&window).ToStdString() + "\" chooses no path");
            return;
        }
        native->path = path;
        RoadDialogHook::GivePath(static_cast<wxDialog*>(&window), path);
    });
}

// Two stages: wait on the user thread until the button is there and enabled, then post the click
// without waiting for its end, since the click may open a dialog.
void Dialog::Click(const std::function<wxWindow*(wxTopLevelWindow&)>& find, const wxString& what,
                   int nativeAnswer)
{
    if (!IsOk() || RoadBroken())
        return;
    wxTopLevelWindow* window = m_window;
    RoadDialogHook* hook = m_hook;
    const std::string name = what.ToStdString();
    // As a user does, wait for the button to be there and enabled: the program may still be
    // finishing what the last step started.
    WaitFor(
        [window, hook, find] {
            // A gone window or a native chooser ends the wait at once; the posted stage then
            // reports or answers it.
            if (!IsAlive(window) || hook->FindNative(window))
                return true;
            auto* button = dynamic_cast<wxButton*>(find(*window));
            return button && button->IsShown() && button->IsEnabled();
        },
        "the button " + name + " to be enabled");
    // Copied into the call: a click that brings up a dialog returns long after this step.
    Post(
        [window, hook, find, name, nativeAnswer] {
            if (!IsAlive(window)) {
                Fail("the dialog has gone before " + name + " was pressed");
                return;
            }
            // A native chooser has no buttons of ours: the id is its answer.
            if (RoadDialogHook::Native* native = hook->FindNative(window)) {
                // Press by label passes wxID_NONE, so a native chooser can only be answered by an
                // id.
                if (nativeAnswer == wxID_NONE)
                    Fail("press the native dialog's buttons by id");
                native->answer = nativeAnswer;
                return;
            }
            auto* button = dynamic_cast<wxButton*>(find(*window));
            if (!button || !button->IsShown() || !button->IsEnabled()) {
                Fail("no enabled button " + name + " in \"" + window->GetTitle().ToStdString() + "\"");
                return;
            }
            testing_support::Click(button);
        },
        false, "pressing " + name);
}

void Dialog::Press(int id)
{
    // The id doubles as a native chooser's answer: Press(wxID_OK) on a file chooser answers it
    // with wxID_OK.
    Click([id](wxTopLevelWindow& window) { return window.FindWindow(id); }, "#" + std::to_string(id), id);
}

void Dialog::Press(const wxString& label)
{
    Click(
        [label](wxTopLevelWindow& window) -> wxWindow* {
            // A label matches with or without its mnemonic marker.
            for (wxButton* button : FindControls<wxButton>(&window))
                if (button->GetLabelText() == label || button->GetLabel() == label)
                    return button;
            return nullptr;
        },
        "\"" + label + "\"", wxID_NONE);
}

void Dialog::WaitClosed() const
{
    if (!IsOk())
        return;
    wxTopLevelWindow* window = m_window;
    RoadDialogHook* hook = m_hook;
    // A native chooser is hidden but still open until AnswerNative returns, so it counts as closed
    // only once it has left the hook.
    WaitFor([window, hook] { return !IsAlive(window) || (!window->IsShown() && !hook->FindNative(window)); },
            "the dialog to close");
}

DemoRoadTest::DemoRoadTest() = default;
DemoRoadTest::~DemoRoadTest() = default;

void DemoRoadTest::SetUp()
{
    // The test program's own roots (testing/TempRoots) hold the demo: it goes when the test ends.
    g_demo = std::string(std::getenv("HOME")) + "/demo";
    const std::string& demo = g_demo;
    std::string output;
    // The set-up script gets the demo folder and the folder above the build's programs.
    ASSERT_EQ(RunTool(Quote(std::string(KESTROVA_SOURCE_DIR) + "/scripts/demo-setup.sh") + " " + Quote(demo) + " " +
                      Quote(std::string(KESTROVA_BIN_DIR) + "/.."),
                  &output),
              0)
        << output;
    // Read after the script, so the environment is the one this demo wrote.
    LoadDemoEnvironment(demo);
    RegisterProgramFeatures(CFeatureRegistry::Instance());
    g_reportedFaults.clear();
    // g_hook is set only once the hook is registered, so free functions never see a hook the
    // toolkit does not call.
    m_hook = std::make_unique<RoadDialogHook>();
    m_hook->Register();
    g_hook = m_hook.get();
}

void DemoRoadTest::TearDown()
{
    // Waits until the window is ready with no worker running, so closing does not cut a command
    // short.
    if (app->GetMainWindow()) {
        EXPECT_TRUE(RunEventLoopUntil(
            [&] { return MainWindow()->IsReady() && !MainWindow()->IsWorkerRunning(); }, kRoadTimeout));
        app_test::CloseAndExit(app);
    }
    app_test::StopCertificateRegistration();
    // Cleared before unregistering, so any step still running finds the road broken.
    g_hook = nullptr;
    if (m_hook)
        m_hook->Unregister();
    m_hook.reset();
    // The next test's SetUp registers the features again into an empty registry.
    CFeatureRegistry::Instance().Clear();
    GuiTest::TearDown();
}

// The program counts as started once its window is ready and lists all three demo tokens.
void DemoRoadTest::StartProgram()
{
    ASSERT_TRUE(app->OnInit());
    ASSERT_TRUE(RunEventLoopUntil([&] { return MainWindow()->IsReady(); }, kRoadTimeout));
    ASSERT_TRUE(RunEventLoopUntil(
        [&] {
            wxListCtrl* list = app_test::TokenList(app);
            for (const char* label : {"Demo token", "Blank Token", "Biometric token"})
                if (list->FindItem(-1, label) == wxNOT_FOUND)
                    return false;
            return true;
        },
        kRoadTimeout));
}

// The steps run on their own thread while this, the GUI thread, runs the event loop that carries
// them out.
void DemoRoadTest::Road(const std::function<void()>& steps)
{
    ASSERT_TRUE(g_hook);
    if (!MainWindow()) {
        ASSERT_NO_FATAL_FAILURE(StartProgram());
    }
    m_hook->over = false;
    std::atomic<bool> done{false};
    std::thread user([&] {
        steps();
        done = true;
    });
    // The steps time out by themselves; this only keeps a stuck program from hanging the test.
    const bool ended = RunEventLoopUntil([&] { return done.load(); }, 10 * kRoadTimeout);
    EXPECT_TRUE(ended) << "the road never ended";
    // Set once the steps are done, so KeepOpen and AnswerNative cancel any dialog still held.
    m_hook->over = true;
    // A user thread that never ends could not be joined, and its steps hold references into this
    // frame.
    if (!ended)
        std::abort();
    user.join();
    // Lets the cancelled dialogs and their handlers finish before the test checks the results.
    ProcessPendingEvents();
}

void DemoRoadTest::OnGui(const std::function<void()>& call)
{
    OnGuiThread(call);
}

void DemoRoadTest::Choose(const wxString& tokenLabel, int command)
{
    OnGui([&] {
        wxListCtrl* list = app_test::TokenList(app);
        const long row = list->FindItem(-1, tokenLabel);
        if (row == wxNOT_FOUND) {
            Fail("no row \"" + tokenLabel.ToStdString() + "\"");
            return;
        }
        SelectListRow(list, row);
        // The row's item data is the slot id, so the main window's selected slot tells whether the
        // selection reached it.
        if (MainWindow()->GetSelectedSlot() != static_cast<CK_SLOT_ID>(list->GetItemData(row)))
            Fail("the row \"" + tokenLabel.ToStdString() + "\" could not be selected");
    });
    Choose(command);
}

void DemoRoadTest::Choose(int command)
{
    bool enabled = false;
    OnGui([&] {
        wxMenuBar* menus = MainWindow()->GetMenuBar();
        // The main window is disabled while a dialog or a worker holds it, so the command must be
        // enabled on both the menu and the window.
        enabled = menus && menus->FindItem(command) && menus->IsEnabled(command) && MainWindow()->IsEnabled();
    });
    if (!enabled) {
        Fail("the command " + std::to_string(command) + " is not on the menu or not enabled");
        return;
    }
    // Posted without waiting for its end: the command may open a modal dialog whose loop returns
    // only when later steps end it.
    Post(
        [this, command] {
            CMainWindow* window = MainWindow();
            if (!window)
                return;
            wxCommandEvent chosen(wxEVT_MENU, command);
            chosen.SetEventObject(window);
            window->ProcessWindowEvent(chosen);
        },
        false, "choosing the command " + std::to_string(command));
}

Dialog DemoRoadTest::WaitForDialog(const wxString& caption)
{
    wxTopLevelWindow* found = nullptr;
    std::string others;
    RoadDialogHook* hook = m_hook.get();
    const bool appeared = WaitFor(
        [&] {
            // Native choosers come first, then top-level windows newest first, so the innermost
            // dialog with the caption is found.
            std::vector<wxTopLevelWindow*> windows = hook->Natives();
            for (auto node = wxTopLevelWindows.rbegin(); node != wxTopLevelWindows.rend(); ++node)
                if (auto* window = dynamic_cast<wxTopLevelWindow*>(*node))
                    windows.push_back(window);
            others.clear();
            for (wxTopLevelWindow* window : windows) {
                if (!hook->IsWaitingForUser(window))
                    continue;
                if (Caption(window) == caption) {
                    found = window;
                    return true;
                }
                // What else waits for the user is gathered for the failure message.
                others += " \"" + Caption(window).ToStdString() + "\"";
                for (const wxString& label : Labels(window))
                    others += " " + label.ToStdString();
            }
            return false;
        },
        "the dialog \"" + caption.ToStdString() + "\"");
    if (!appeared && !others.empty())
        ADD_FAILURE() << "the program shows instead:" << others;
    // Each dialog found is checked for readability while it is on screen.
    if (found)
        CheckReadable();
    return found ? Dialog(found, hook) : Dialog();
}

void DemoRoadTest::WaitUntilIdle()
{
    std::string state;
    WaitFor(
        [&] {
            CMainWindow* window = MainWindow();
            if (!window)
                return false;
            // An empty state means idle: enabled, ready, no worker, no other shown or modal
            // top-level window and no chooser held.
            state = std::string(window->IsEnabled() ? "" : " disabled") + (window->IsReady() ? "" : " not ready") +
                    (window->IsWorkerRunning() ? " worker running" : "");
            for (wxWindow* other : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<wxDialog*>(other);
                if (other != window && (other->IsShown() || (dialog && dialog->IsModal())))
                    state += " \"" + other->GetLabel().ToStdString() + "\" open";
            }
            if (!m_hook->Natives().empty())
                state += " a chooser open";
            return state.empty();
        },
        "the command to end");
    if (!state.empty())
        ADD_FAILURE() << "the main window is" << state;
}

void DemoRoadTest::WaitGone(const wxString& caption)
{
    WaitFor(
        [&] {
            // Windows are compared by label, which for dialogs is their title.
            for (wxWindow* window : wxTopLevelWindows)
                if (window->GetLabel() == caption)
                    return false;
            return true;
        },
        "\"" + caption.ToStdString() + "\" to go");
}

void DemoRoadTest::Acknowledge(const wxString& text)
{
    Dialog done = WaitForDialog("Information");
    EXPECT_TRUE(done.HasText(text)) << done.Text();
    done.Press(wxID_OK);
    WaitGone("Information");
}

// Single-quotes for the shell, with each quote closed, escaped and reopened: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string DemoPath(const std::string& relative)
{
    return g_demo + "/" + relative;
}

std::string BinPath(const std::string& name)
{
    return std::string(KESTROVA_BIN_DIR) + "/" + name;
}

int RunTool(const std::string& commandLine, std::string* output)
{
    // Standard error is merged into the output.
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    for (size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, read);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    // -1 when the pipe could not be opened or the tool did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Pkcs11(const std::string& arguments, std::string* output)
{
    return RunTool("pkcs11-tool --module " + Quote(BinPath("libquilmora.so")) + " " + arguments, output);
}

std::string SimObjects(const std::string& serial)
{
    std::string output;
    // The tool's exit status is ignored; only its output is returned.
    RunTool(Quote(BinPath("kestrova-sim")) + " objects " + Quote(serial), &output);
    return output;
}

bool DemoTokenLogsIn(const std::string& pin)
{
    std::string output;
    return Pkcs11("--token-label 'Demo token' --login --pin " + Quote(pin) + " --list-objects", &output) == 0;
}

bool LockDemoTokenPin()
{
    // Up to 20 wrong logins with 9999, stopping once the token answers CKR_PIN_LOCKED; success is
    // the right PIN no longer logging in.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::string output;
        Pkcs11("--token-label 'Demo token' --login --pin 9999 --list-objects", &output);
        if (output.find("CKR_PIN_LOCKED") != std::string::npos)
            break;
    }
    return !DemoTokenLogsIn("1234");
}

std::string MachineHive()
{
    return ReadTextFile(std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/registry/HKLM.reg");
}

std::string UserHive()
{
    return ReadTextFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/kestrova/registry/HKCU.reg");
}

std::string FirefoxProfile()
{
    return std::string(std::getenv("HOME")) + "/.mozilla/firefox/demo.default";
}

}  // namespace demo_road
