#include "shell/HeldCloseRequests.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>

#include "shell/BusyDialog.h"
#include "shell/CloseRequestWatch.h"
#include "shell/EventLoopWait.h"
#include "shell/ModalDialogTracker.h"

namespace {

// The windows whose close was asked for while they took no input, for the whole program: boxes
// come and go one inside the other, and the request outlives the box that heard it.
std::vector<wxWeakRef<wxTopLevelWindow>>& Requested()
{
    static std::vector<wxWeakRef<wxTopLevelWindow>> requested;
    return requested;
}

bool IsRequested(const wxTopLevelWindow* window)
{
    const auto& requested = Requested();
    return std::any_of(requested.begin(), requested.end(),
                       [window](const wxWeakRef<wxTopLevelWindow>& held) { return held.get() == window; });
}

void Forget(const wxTopLevelWindow* window)
{
    auto& requested = Requested();
    requested.erase(std::remove_if(requested.begin(), requested.end(),
                                   [window](const wxWeakRef<wxTopLevelWindow>& held) {
                                       return !held || held.get() == window;
                                   }),
                    requested.end());
}

// Whether the window takes input and runs no command now: no wait, no yield and no box (its own
// or another window's) runs a loop above the window's own.
bool NothingRunsOver(const wxTopLevelWindow& window)
{
    const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    const wxDialog* innermost = CModalDialogTracker::InnermostBox();
    return window.IsEnabled() && !WaitsRunning() && !(loop && loop->IsYielding()) &&
           (!innermost || innermost == &window);
}

}  // namespace

CHeldCloseRequests::CHeldCloseRequests(const wxWindow& box)
{
    const wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    for (wxWindow* window : wxTopLevelWindows) {
        auto* topLevel = dynamic_cast<wxTopLevelWindow*>(window);
        if (!topLevel || topLevel == &box || topLevel == main || !topLevel->IsEnabled() ||
            dynamic_cast<CBusyDialog*>(topLevel) || topLevel->IsBeingDeleted())
            continue;
        // Heard in the middle of the toolkit's reading of its events: only noted there. Weak: an
        // event during the wait may destroy the window, and a new one take its X id.
        m_watches.push_back(std::make_unique<CCloseRequestWatch>(
            topLevel->GetHandle(), [window = wxWeakRef<wxTopLevelWindow>(topLevel)] {
                if (window)
                    Note(window.get());
            }));
    }
}

CHeldCloseRequests::~CHeldCloseRequests()
{
    m_watches.clear();
    Forget(nullptr);
    for (const wxWeakRef<wxTopLevelWindow>& window : Requested()) {
        // Once a window: each box that ends looks again.
        window->Unbind(wxEVT_IDLE, &CHeldCloseRequests::OnIdle);
        window->Bind(wxEVT_IDLE, &CHeldCloseRequests::OnIdle);
    }
    if (!Requested().empty())
        wxWakeUpIdle();
}

void CHeldCloseRequests::Note(wxTopLevelWindow* window)
{
    if (!IsRequested(window))
        Requested().emplace_back(window);
}

// Looked at whenever a loop falls idle. The close is carried out only in the window's own loop,
// once the command that waited has returned there: in the middle of it (in its next wait, in a
// box it shows) the window's close would run the dialog's Cancel under code that still uses the
// dialog, and the dialog would go with the command's report still to come. Bound to the window,
// the look goes with it when it is destroyed first.
void CHeldCloseRequests::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    auto* window = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
    if (!window)
        return;
    if (IsRequested(window) && !NothingRunsOver(*window))
        return;
    window->Unbind(wxEVT_IDLE, &CHeldCloseRequests::OnIdle);
    // Another box took it meanwhile and gave it back: that box's end acted on the request.
    if (!IsRequested(window))
        return;
    Forget(window);
    if (window->IsShown())
        window->Close();
}
