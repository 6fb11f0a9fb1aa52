#include "shell/KeyboardFocusKeeper.h"

#include <wx/app.h>
#include <wx/toplevel.h>

namespace {

bool TakesKeys(const wxWindow& window)
{
    return window.IsEnabled() && window.IsShownOnScreen() && window.AcceptsFocusFromKeyboard();
}

// The first control inside the window that takes keys, in the order the controls were made.
wxWindow* FirstTakingKeys(const wxWindow& window)
{
    for (wxWindow* child : window.GetChildren()) {
        if (child->IsTopLevel())
            continue;
        if (TakesKeys(*child))
            return child;
        if (wxWindow* inside = FirstTakingKeys(*child))
            return inside;
    }
    return nullptr;
}

}  // namespace

CKeyboardFocusKeeper::CKeyboardFocusKeeper()
{
    wxEvtHandler::AddFilter(this);
    wxTheApp->Bind(wxEVT_IDLE, &CKeyboardFocusKeeper::OnIdle, this);
}

CKeyboardFocusKeeper::~CKeyboardFocusKeeper()
{
    if (wxTheApp)
        wxTheApp->Unbind(wxEVT_IDLE, &CKeyboardFocusKeeper::OnIdle, this);
    wxEvtHandler::RemoveFilter(this);
}

int CKeyboardFocusKeeper::FilterEvent(wxEvent& event)
{
    if (event.GetEventType() == wxEVT_KEY_DOWN)
        m_lastKeyWasTab = static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_TAB;
    return Event_Skip;
}

void CKeyboardFocusKeeper::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    for (wxWindow* window : wxTopLevelWindows) {
        auto* topLevel = dynamic_cast<wxTopLevelWindow*>(window);
        if (!topLevel || !topLevel->IsActive() || !topLevel->IsEnabled() || topLevel->IsBeingDeleted())
            continue;
        KeepKeysIn(*topLevel, m_lastKeyWasTab);
    }
}

bool CKeyboardFocusKeeper::KeepKeysIn(wxTopLevelWindow& window, bool afterTab)
{
    wxWindow* focus = wxWindow::FindFocus();
    const bool inWindow = focus && focus != &window && wxGetTopLevelParent(focus) == &window;
    // The keys are another window's: not this one's to move.
    if (focus && focus != &window && !inWindow)
        return false;
    if (inWindow ? TakesKeys(*focus) : afterTab)
        return false;
    // What the Tab key would do, which the user had to press before. A frame (the main window)
    // has no Tab order of its own: its keys go to its first control that takes them.
    window.NavigateIn(wxNavigationKeyEvent::IsForward);
    wxWindow* now = wxWindow::FindFocus();
    if (!now || now == focus) {
        if (wxWindow* first = FirstTakingKeys(window))
            first->SetFocus();
        now = wxWindow::FindFocus();
    }
    return now && now != focus;
}
