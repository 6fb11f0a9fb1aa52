#include "shell/ModalDialogTracker.h"

#include <algorithm>

#include <wx/app.h>

CModalDialogTracker::CModalDialogTracker()
{
    Register();
}

CModalDialogTracker::~CModalDialogTracker()
{
    Unregister();
}

wxDialog* CModalDialogTracker::Innermost()
{
    while (!m_open.empty() && !m_open.back())
        m_open.pop_back();
    return m_open.empty() ? nullptr : m_open.back().get();
}

int CModalDialogTracker::Enter(wxDialog* dialog)
{
    if (m_refusing)
        return wxID_CANCEL;
    // A hook that runs the box itself calls its ShowModal a second time, inside the first.
    if (std::none_of(m_open.begin(), m_open.end(), [dialog](const wxWeakRef<wxDialog>& open) { return open.get() == dialog; }))
        m_open.emplace_back(dialog);
    return wxID_NONE;
}

void CModalDialogTracker::Exit(wxDialog* dialog)
{
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(),
                                [dialog](const wxWeakRef<wxDialog>& open) { return !open || open.get() == dialog; }),
                 m_open.end());
    // The loop around the box gets no idle time of its own once the box has left.
    if (m_refusing)
        wxWakeUpIdle();
}
