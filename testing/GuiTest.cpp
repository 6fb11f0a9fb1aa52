#include "testing/GuiTest.h"

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>

namespace testing_support {

namespace {

// Dialogs that RunModal is showing for real: the hooks let their modal loop run.
std::vector<wxDialog*> g_liveDialogs;

bool IsLive(wxDialog* dialog)
{
    return std::find(g_liveDialogs.begin(), g_liveDialogs.end(), dialog) != g_liveDialogs.end();
}

wxString Describe(wxDialog* dialog)
{
    return wxString::Format("%s titled \"%s\"", dialog->GetClassInfo()->GetClassName(), dialog->GetTitle());
}

// A failed toolkit assertion is a fault in the code under test, never a dialog to click away.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line) << "wx assertion failed in " << func.utf8_str() << ": " << cond.utf8_str()
                                          << " " << msg.utf8_str();
}

// Registered before any test's own hook, so it sees only the dialogs that nothing expected.
class UnexpectedDialogHook : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        if (IsLive(dialog))
            return wxID_NONE;
        ADD_FAILURE() << "unexpected modal dialog: " << Describe(dialog).utf8_str();
        return wxID_CANCEL;
    }
};

std::unique_ptr<UnexpectedDialogHook> g_unexpectedDialogHook;
std::unique_ptr<wxGUIEventLoop> g_eventLoop;
std::unique_ptr<wxEventLoopActivator> g_eventLoopActivator;

wxEventLoopBase& ActiveLoop()
{
    return *wxEventLoopBase::GetActive();
}

bool IsModifierKey(int keyCode)
{
    switch (keyCode) {
    case WXK_SHIFT:
    case WXK_ALT:
    case WXK_CONTROL:
    case WXK_WINDOWS_LEFT:
    case WXK_WINDOWS_RIGHT:
        return true;
    default:
        return false;
    }
}

// Counts the key presses and mouse presses that reach the toolkit, whoever handles them.
class InputCounter : public wxEventFilter {
public:
    InputCounter() { wxEvtHandler::AddFilter(this); }
    ~InputCounter() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_KEY_DOWN && !IsModifierKey(static_cast<wxKeyEvent&>(event).GetKeyCode()))
            ++m_count;
        else if (type == wxEVT_LEFT_DOWN || type == wxEVT_MIDDLE_DOWN || type == wxEVT_RIGHT_DOWN)
            ++m_count;
        return Event_Skip;
    }

    size_t Count() const { return m_count; }

private:
    size_t m_count = 0;
};

}  // namespace

GuiTestSession::GuiTestSession()
{
    wxSetAssertHandler(FailOnAssert);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // Tests run outside any main loop; an active loop lets them and the code under test
    // dispatch events, timers and idle work exactly as the program's own loop would.
    g_eventLoop = std::make_unique<wxGUIEventLoop>();
    g_eventLoopActivator = std::make_unique<wxEventLoopActivator>(g_eventLoop.get());
    g_unexpectedDialogHook = std::make_unique<UnexpectedDialogHook>();
    g_unexpectedDialogHook->Register();
}

GuiTestSession::~GuiTestSession()
{
    g_unexpectedDialogHook.reset();
    g_eventLoopActivator.reset();
    g_eventLoop.reset();
}

void GuiTest::TearDown()
{
    ProcessPendingEvents();
    if (wxTopLevelWindows.empty())
        return;
    wxString left;
    for (wxWindow* window : wxTopLevelWindows)
        left << " \"" << window->GetLabel() << "\"";
    ADD_FAILURE() << "top-level windows left behind:" << left.utf8_str();
    while (!wxTopLevelWindows.empty())
        delete wxTopLevelWindows.front();
}

void ProcessPendingEvents()
{
    // A handler may queue further events; a few rounds deliver those as well without
    // spinning forever on a handler that keeps asking for idle time.
    for (int round = 0; round < 20; ++round) {
        ActiveLoop().YieldFor(wxEVT_CATEGORY_ALL);
        wxTheApp->ProcessIdle();
        if (!wxTheApp->HasPendingEvents())
            break;
    }
}

bool RunEventLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        ProcessPendingEvents();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ActiveLoop().DispatchTimeout(10);
    }
}

std::vector<wxString> Labels(wxWindow* root)
{
    std::vector<wxString> labels;
    for (wxStaticText* text : FindControls<wxStaticText>(root))
        labels.push_back(text->GetLabel());
    return labels;
}

void Click(wxButton* button)
{
    ASSERT_NE(button, nullptr) << "no such button";
    ASSERT_TRUE(button->IsShown()) << "button \"" << button->GetLabel().utf8_str() << "\" is hidden";
    ASSERT_TRUE(button->IsEnabled()) << "button \"" << button->GetLabel().utf8_str() << "\" is disabled";
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->HandleWindowEvent(click);
}

bool SendChar(wxWindow* window, int keyCode, int modifiers)
{
    wxKeyEvent key(wxEVT_CHAR);
    key.m_keyCode = keyCode;
    key.m_uniChar = keyCode < WXK_START ? static_cast<wxChar>(keyCode) : static_cast<wxChar>(WXK_NONE);
    key.SetShiftDown((modifiers & wxMOD_SHIFT) != 0);
    key.SetControlDown((modifiers & wxMOD_CONTROL) != 0);
    key.SetAltDown((modifiers & wxMOD_ALT) != 0);
    key.SetEventObject(window);
    key.SetId(window->GetId());
    return window->HandleWindowEvent(key);
}

bool SendMouse(wxWindow* window, wxEventType type)
{
    wxMouseEvent mouse(type);
    mouse.SetEventObject(window);
    mouse.SetId(window->GetId());
    mouse.SetPosition(wxPoint(2, 2));
    return window->HandleWindowEvent(mouse);
}

Keyboard::Keyboard(wxWindow* target) : m_target(target)
{
    EXPECT_TRUE(RunEventLoopUntil([target] { return target->IsShownOnScreen(); })) << "window never shown";
    wxGetTopLevelParent(target)->Raise();
    target->SetFocus();
    EXPECT_TRUE(RunEventLoopUntil([target] { return wxWindow::FindFocus() == target; })) << "window never focused";
    // Without a window manager the X server sends keys to the window under the pointer.
    const wxRect area = target->GetScreenRect();
    wxUIActionSimulator().MouseMove(area.GetLeft() + area.GetWidth() / 2, area.GetTop() + area.GetHeight() / 2);
    ProcessPendingEvents();
}

void Keyboard::Deliver(const std::function<void()>& send, size_t inputCount)
{
    InputCounter counter;
    send();
    EXPECT_TRUE(RunEventLoopUntil([&] { return counter.Count() >= inputCount; }))
        << "the X server delivered " << counter.Count() << " of " << inputCount << " inputs";
}

void Keyboard::Type(const wxString& asciiText)
{
    Deliver([&] { wxUIActionSimulator().Text(asciiText.utf8_str()); }, asciiText.length());
}

void Keyboard::Press(int keyCode, int modifiers)
{
    Deliver([&] { wxUIActionSimulator().Char(keyCode, modifiers); }, 1);
}

void Keyboard::ClickMouse(int button)
{
    Deliver([&] { wxUIActionSimulator().MouseClick(button); }, 1);
}

int RunModal(wxDialog& dialog, const std::function<void()>& script, std::chrono::milliseconds timeout)
{
    g_liveDialogs.push_back(&dialog);
    // The call stays queued when the modal loop never runs; it must not run the script later.
    auto running = std::make_shared<bool>(true);
    dialog.CallAfter([&dialog, &script, running, timeout] {
        if (!*running)
            return;
        EXPECT_TRUE(RunEventLoopUntil([&dialog] { return dialog.IsShownOnScreen(); }))
            << Describe(&dialog).utf8_str() << " never appeared";
        script();
        if (!RunEventLoopUntil([&dialog] { return !dialog.IsModal(); }, timeout)) {
            ADD_FAILURE() << Describe(&dialog).utf8_str() << " was still open after its script";
            dialog.EndModal(wxID_ABORT);
        }
    });
    const int result = dialog.ShowModal();
    *running = false;
    g_liveDialogs.erase(std::find(g_liveDialogs.begin(), g_liveDialogs.end(), &dialog));
    return result;
}

GuiModalHook::GuiModalHook(const char* file, int line, const char* func)
    : wxTestingModalHook(file, line, func), m_file(file), m_line(line)
{
}

int GuiModalHook::Enter(wxDialog* dialog)
{
    if (IsLive(dialog))
        return wxID_NONE;
    const int result = wxTestingModalHook::Enter(dialog);
    // A dialog that did not meet the expectations has been reported; answering it keeps the
    // code under test from waiting for a user who is not there.
    return result == wxID_NONE ? wxID_CANCEL : result;
}

void GuiModalHook::ReportFailure(const wxString& message)
{
    ADD_FAILURE_AT(m_file, m_line) << message.utf8_str();
}

}  // namespace testing_support
