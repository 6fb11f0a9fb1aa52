#include "shell/ModalDialogTracker.h"

#include <algorithm>

#include <wx/app.h>

#include "shell/EventLoopWait.h"

namespace {

// The newest tracker: the main window's, whichever test or start made it.
CModalDialogTracker* g_inUse = nullptr;

}  // namespace

CModalDialogTracker::CModalDialogTracker() : m_previous(g_inUse)
{
    g_inUse = this;
    Register();
}

CModalDialogTracker::~CModalDialogTracker()
{
    Unregister();
    g_inUse = m_previous;
}

wxDialog* CModalDialogTracker::Innermost()
{
    while (!m_open.empty() && !m_open.back().box)
        m_open.pop_back();
    return m_open.empty() ? nullptr : m_open.back().box.get();
}

wxDialog* CModalDialogTracker::InnermostRunningBox()
{
    wxDialog* innermost = InnermostBox();
    return innermost && innermost->IsModal() ? innermost : nullptr;
}

wxDialog* CModalDialogTracker::InnermostBox()
{
    return g_inUse ? g_inUse->Innermost() : nullptr;
}

void CModalDialogTracker::EndLoopOfBoxEndedMeanwhile(wxDialog* box, wxEventLoopBase* loop)
{
    if (box && !box->IsModal() && loop && wxEventLoopBase::GetActive() == loop)
        loop->Exit(box->GetReturnCode());
}

int CModalDialogTracker::Enter(wxDialog* dialog)
{
    if (m_refusing)
        return wxID_CANCEL;
    // A hook that runs the box itself calls its ShowModal a second time, inside the first.
    if (std::none_of(m_open.begin(), m_open.end(), [dialog](const OpenBox& open) { return open.box.get() == dialog; })) {
        wxDialog* under = WaitLoopIsRunning() ? nullptr : InnermostRunningBox();
        m_open.push_back({dialog, under, under ? wxEventLoopBase::GetActive() : nullptr});
    }
    return wxID_NONE;
}

void CModalDialogTracker::Exit(wxDialog* dialog)
{
    const auto leaving = std::find_if(m_open.begin(), m_open.end(), [dialog](const OpenBox& open) { return open.box.get() == dialog; });
    if (leaving != m_open.end()) {
        const OpenBox left = *leaving;
        m_open.erase(leaving);
        EndLoopOfBoxEndedMeanwhile(left.under.get(), left.underLoop);
    }
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(), [](const OpenBox& open) { return !open.box; }),
                 m_open.end());
    // The loop around the box gets no idle time of its own once the box has left.
    if (m_refusing)
        wxWakeUpIdle();
}
