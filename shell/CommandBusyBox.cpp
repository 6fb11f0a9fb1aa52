#include "shell/CommandBusyBox.h"

#include "shell/BusyDialog.h"

CCommandBusyBox::CCommandBusyBox(wxWindow* owner, const wxString& text)
{
    m_box.emplace(owner, text, true);
    // Only from now on: the box's own showing is not another's.
    wxEvtHandler::AddFilter(this);
    wxModalDialogHook::Register();
}

CCommandBusyBox::~CCommandBusyBox()
{
    wxModalDialogHook::Unregister();
    wxEvtHandler::RemoveFilter(this);
}

int CCommandBusyBox::FilterEvent(wxEvent& event)
{
    if (m_box && event.GetEventType() == wxEVT_SHOW && dynamic_cast<CBusyDialog*>(event.GetEventObject()) &&
        static_cast<wxShowEvent&>(event).IsShown())
        m_box.reset();
    return Event_Skip;
}

// Called before the box disables anything of its own: the windows this box disabled are given
// back first, in the order they were taken.
int CCommandBusyBox::Enter(wxDialog*)
{
    m_box.reset();
    return wxID_NONE;
}
