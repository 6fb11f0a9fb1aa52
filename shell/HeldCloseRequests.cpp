#include "shell/HeldCloseRequests.h"

#include <algorithm>

#include <wx/app.h>

#include "shell/BusyDialog.h"
#include "shell/CloseRequestWatch.h"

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
    for (const wxWeakRef<wxTopLevelWindow>& window : Requested())
        if (window && window->IsEnabled())
            CloseOnceItTakesInput(window.get());
}

void CHeldCloseRequests::Note(wxTopLevelWindow* window)
{
    if (!IsRequested(window))
        Requested().emplace_back(window);
}

// Acted on once the handler that waited has returned: in the middle of it the window's close
// would run the dialog's Cancel under code that still uses the dialog. Posted to the window, the
// call goes with it when it is destroyed first.
void CHeldCloseRequests::CloseOnceItTakesInput(wxTopLevelWindow* window)
{
    window->CallAfter([window] {
        // Another box took it meanwhile: that box's end acts on the request.
        if (!window->IsEnabled() || !IsRequested(window))
            return;
        Forget(window);
        if (window->IsShown())
            window->Close();
    });
}
