#include "testing/GuiTest.h"

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>

#include "testing/HouseStyle.h"
#include "testing/Mnemonics.h"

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

// Every window a test shows is looked at for the capitals of its title, buttons, columns and menus, and
// every dialog for keys that reach no control.
class ShownDialogCheck : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() != wxEVT_SHOW || !static_cast<wxShowEvent&>(event).IsShown())
            return Event_Skip;
        if (auto* window = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject()))
            ExpectTitleCase(window);
        if (auto* dialog = dynamic_cast<wxDialog*>(event.GetEventObject()))
            ExpectOneControlPerMnemonic(dialog);
        return Event_Skip;
    }
};

std::unique_ptr<UnexpectedDialogHook> g_unexpectedDialogHook;
std::unique_ptr<ShownDialogCheck> g_shownDialogCheck;
std::unique_ptr<wxGUIEventLoop> g_eventLoop;
std::unique_ptr<wxEventLoopActivator> g_eventLoopActivator;

wxEventLoopBase& ActiveLoop()
{
    return *wxEventLoopBase::GetActive();
}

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
    g_shownDialogCheck = std::make_unique<ShownDialogCheck>();
    wxEvtHandler::AddFilter(g_shownDialogCheck.get());
}

GuiTestSession::~GuiTestSession()
{
    wxEvtHandler::RemoveFilter(g_shownDialogCheck.get());
    g_shownDialogCheck.reset();
    g_unexpectedDialogHook.reset();
    g_eventLoopActivator.reset();
    g_eventLoop.reset();
}

GuiTest::~GuiTest()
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

wxString UnwrappedText(const wxStaticText& label)
{
    const wxString wrapped = label.GetLabelText();
    wxString text;
    for (size_t at = 0; at < wrapped.length(); ++at) {
        const bool lone = wrapped[at] == '\n' && (at == 0 || wrapped[at - 1] != '\n') &&
                          (at + 1 == wrapped.length() || wrapped[at + 1] != '\n');
        text += lone ? wxUniChar(' ') : wrapped[at];
    }
    return text;
}

namespace {

// Where the text matched from the start of the shown one ends, or npos: a blank of the shown text
// that the text lacks is a broken word's.
size_t MatchWrapped(const wxString& shown, size_t at, const wxString& text)
{
    for (size_t next = 0; next < text.length(); ++at) {
        if (at == shown.length())
            return wxString::npos;
        if (shown[at] == text[next])
            ++next;
        else if (shown[at] != ' ')
            return wxString::npos;
    }
    return at;
}

}  // namespace

bool ShowsAsWrapped(const wxString& unwrapped, const wxString& text)
{
    return MatchWrapped(unwrapped, 0, text) == unwrapped.length();
}

bool ShowsPartAsWrapped(const wxString& unwrapped, const wxString& part)
{
    for (size_t start = 0; start < unwrapped.length(); ++start)
        if (MatchWrapped(unwrapped, start, part) != wxString::npos)
            return true;
    return part.empty();
}

std::vector<wxString> ShownButtons(wxWindow* root)
{
    std::vector<wxString> labels;
    for (wxButton* button : FindControls<wxButton>(root))
        if (button->IsShown())
            labels.push_back(button->GetLabel());
    return labels;
}

bool SamePixels(const wxBitmap& first, const wxBitmap& second)
{
    if (!first.IsOk() || !second.IsOk())
        return false;
    const wxImage a = first.ConvertToImage();
    const wxImage b = second.ConvertToImage();
    if (a.GetSize() != b.GetSize() || a.HasAlpha() != b.HasAlpha())
        return false;
    const size_t pixels = static_cast<size_t>(a.GetWidth()) * static_cast<size_t>(a.GetHeight());
    if (!std::equal(a.GetData(), a.GetData() + 3 * pixels, b.GetData()))
        return false;
    return !a.HasAlpha() || std::equal(a.GetAlpha(), a.GetAlpha() + pixels, b.GetAlpha());
}

int OfferedAnswer(const wxTopLevelWindow& dialog)
{
    const wxWindow* offered = dialog.GetDefaultItem();
    return offered ? offered->GetId() : wxID_NONE;
}

bool KeysReach(wxWindow& topLevel)
{
    auto* window = dynamic_cast<wxTopLevelWindow*>(&topLevel);
    wxWindow* focus = wxWindow::FindFocus();
    return window && window->IsActive() && focus && focus != window && wxGetTopLevelParent(focus) == window &&
           focus->IsEnabled();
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

namespace {

bool SendCharEvent(wxWindow* window, int keyCode, wxChar character, int modifiers)
{
    wxKeyEvent key(wxEVT_CHAR);
    key.m_keyCode = keyCode;
    key.m_uniChar = character;
    key.SetShiftDown((modifiers & wxMOD_SHIFT) != 0);
    key.SetControlDown((modifiers & wxMOD_CONTROL) != 0);
    key.SetAltDown((modifiers & wxMOD_ALT) != 0);
    key.SetEventObject(window);
    key.SetId(window->GetId());
    return window->HandleWindowEvent(key);
}

}  // namespace

bool SendKey(wxWindow* window, int keyCode, int modifiers)
{
    // As the toolkit reports keys: an ASCII key carries its character, other keys none.
    const wxChar character = keyCode < 128 ? static_cast<wxChar>(keyCode) : static_cast<wxChar>(WXK_NONE);
    return SendCharEvent(window, keyCode, character, modifiers);
}

bool SendText(wxWindow* window, const wxString& text)
{
    bool consumed = true;
    for (const wxUniChar c : text) {
        const wxChar character = static_cast<wxChar>(c.GetValue());
        const int keyCode = character < 128 ? static_cast<int>(character) : static_cast<int>(WXK_NONE);
        consumed = SendCharEvent(window, keyCode, character, wxMOD_NONE) && consumed;
    }
    return consumed;
}

bool SendMouse(wxWindow* window, wxEventType type)
{
    wxMouseEvent mouse(type);
    mouse.SetEventObject(window);
    mouse.SetId(window->GetId());
    mouse.SetPosition(wxPoint(2, 2));
    return window->HandleWindowEvent(mouse);
}

Keyboard::Keyboard(wxWindow* target) : m_target(target) {}

void Keyboard::Focus()
{
    wxWindow* target = m_target;
    EXPECT_TRUE(RunEventLoopUntil([target] { return target->IsShownOnScreen(); })) << "window never shown";
    if (wxWindow::FindFocus() != target) {
        wxGetTopLevelParent(target)->Raise();
        target->SetFocus();
        EXPECT_TRUE(RunEventLoopUntil([target] { return wxWindow::FindFocus() == target; })) << "window never focused";
    }
    // Without a window manager the X server sends keys to the window under the pointer.
    const wxRect area = target->GetScreenRect();
    wxUIActionSimulator().MouseMove(area.GetLeft() + area.GetWidth() / 2, area.GetTop() + area.GetHeight() / 2);
    ProcessPendingEvents();
}

void Keyboard::Deliver(const std::function<void()>& send)
{
    Focus();
    send();
    // The X server handles the simulated input in order: once it has also moved the pointer by
    // one pixel, every event of the input is queued for the toolkit ahead of the pointer query's
    // answer. Counting events would not do: a native control may swallow them unseen.
    const wxPoint before = wxGetMouseState().GetPosition();
    const wxPoint marker = before + wxPoint(before.x > 0 ? -1 : 1, 0);
    wxUIActionSimulator().MouseMove(marker);
    EXPECT_TRUE(RunEventLoopUntil([marker] { return wxGetMouseState().GetPosition() == marker; }))
        << "the X server did not take the simulated input";
    ProcessPendingEvents();
}

void Keyboard::Type(const wxString& asciiText)
{
    Deliver([&] { wxUIActionSimulator().Text(asciiText.utf8_str()); });
}

void Keyboard::Press(int keyCode, int modifiers)
{
    Deliver([&] { wxUIActionSimulator().Char(keyCode, modifiers); });
}

void Keyboard::ClickMouse(int button)
{
    Deliver([&] { wxUIActionSimulator().MouseClick(button); });
}

void Keyboard::ClickMouseRepeatedly(int button, int count)
{
    Deliver([&] {
        wxUIActionSimulator simulator;
        for (int i = 0; i < count; ++i)
            simulator.MouseClick(button);
    });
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
    // An answered dialog never comes on screen: looked at here instead.
    ExpectTitleCase(dialog);
    ExpectOneControlPerMnemonic(dialog);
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
