#include "shell/CommandBusyBox.h"

#include "shell/BusyDialog.h"

CCommandBusyBox::CCommandBusyBox(wxWindow* owner, const wxString& text)
{
    m_box.emplace(owner, text, ModuleCallKind::MayBeGivenUp);
    wxEvtHandler::AddFilter(this);
    wxModalDialogHook::Register();
}

CCommandBusyBox::~CCommandBusyBox()
{
    wxModalDialogHook::Unregister();
    wxEvtHandler::RemoveFilter(this);
}

// The toolkit also tells of a box's showing late: once a window manager has framed it (this box's
// own showing among them), and when the X server's notice of a box that has gone meanwhile comes
// after it went (the box just given up). Only another box on screen by its own record takes over.
int CCommandBusyBox::FilterEvent(wxEvent& event)
{
    if (!m_box || event.GetEventType() != wxEVT_SHOW || !static_cast<wxShowEvent&>(event).IsShown() ||
        m_box->Is(event.GetEventObject()))
        return Event_Skip;
    const auto* other = dynamic_cast<const CBusyDialog*>(event.GetEventObject());
    if (other && other->IsShown())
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
