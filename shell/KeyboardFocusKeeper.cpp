#include "shell/KeyboardFocusKeeper.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

namespace {

bool IsReadOnlyText(const wxWindow& window)
{
    const auto* text = dynamic_cast<const wxTextCtrl*>(&window);
    return text && !text->IsEditable();
}

bool TakesKeys(const wxWindow& window)
{
    return window.IsEnabled() && window.IsShownOnScreen() && window.AcceptsFocusFromKeyboard();
}

// Depth first, children before their parent: a panel takes the keys only when none of its
// controls does.
wxWindow* FindControlTakingKeys(wxWindow& root, bool readOnlyToo)
{
    for (wxWindow* child : root.GetChildren()) {
        if (child->IsTopLevel() || !child->IsShownOnScreen() || !child->IsEnabled())
            continue;
        if (wxWindow* inner = FindControlTakingKeys(*child, readOnlyToo))
            return inner;
        if (TakesKeys(*child) && (readOnlyToo || !IsReadOnlyText(*child)))
            return child;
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
    if (event.GetEventType() == wxEVT_SHOW && static_cast<wxShowEvent&>(event).IsShown())
        if (auto* window = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject()))
            m_justShown.emplace_back(window);
    return Event_Skip;
}

void CKeyboardFocusKeeper::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    m_justShown.erase(std::remove_if(m_justShown.begin(), m_justShown.end(),
                                     [](const wxWeakRef<wxTopLevelWindow>& window) { return !window; }),
                      m_justShown.end());
    for (wxWindow* window : wxTopLevelWindows) {
        auto* topLevel = dynamic_cast<wxTopLevelWindow*>(window);
        if (!topLevel || !topLevel->IsActive() || !topLevel->IsEnabled() || topLevel->IsBeingDeleted())
            continue;
        const auto shown = std::find(m_justShown.begin(), m_justShown.end(), topLevel);
        const bool justShown = shown != m_justShown.end();
        if (justShown)
            m_justShown.erase(shown);
        KeepKeysIn(*topLevel, justShown);
    }
}

bool CKeyboardFocusKeeper::KeepKeysIn(wxTopLevelWindow& window, bool justShown)
{
    wxWindow* focus = wxWindow::FindFocus();
    const bool inWindow = focus && focus != &window && wxGetTopLevelParent(focus) == &window;
    // The keys are another window's: not this one's to move.
    if (focus && focus != &window && !inWindow)
        return false;
    if (inWindow && TakesKeys(*focus) && !(justShown && IsReadOnlyText(*focus)))
        return false;
    wxWindow* next = FirstControlTakingKeys(window);
    if (!next || next == focus)
        return false;
    next->SetFocus();
    return true;
}

wxWindow* CKeyboardFocusKeeper::FirstControlTakingKeys(wxWindow& root)
{
    if (wxWindow* control = FindControlTakingKeys(root, false))
        return control;
    return FindControlTakingKeys(root, true);
}
