#pragma once

#include <functional>

#include <wx/dialog.h>

#include "shell/EventLoopWait.h"

class wxButton;
class wxStaticText;

// The "Working..." box shown while a long operation runs. It is modeless and its owner alone
// hides it: the user gives up a read's wait through it (the cancel function runs), but closes it
// never while the work goes on. What it tells the user about stopping the work follows from the
// kind of the wait it stands over, and from nothing else: over a wait that may be given up, a
// Cancel button (Escape and its close box do the same); over every other, one line saying that
// the work cannot be stopped, the same for a write the user confirmed, a worker's whole run, a
// login and a logout.
class CBusyDialog : public wxDialog {
public:
    // The cancel function runs on the user's Cancel, only where the kind offers one.
    CBusyDialog(wxWindow* parent, ModuleCallKind kind, std::function<void()> cancel = {});
    ~CBusyDialog() override;

    // The box's own record of whether it is shown. The toolkit marks a window shown again
    // when the X server's notice of a show arrives after the window was already hidden (a
    // pin-pad login cancelled at once shows and hides the box in one go); the toolkit's own
    // record would then keep the box from ever showing again.
    bool Show(bool show = true) override;
    bool IsShown() const override { return m_shown; }

    // Replaces the message and fits and centres the box again, over its owner or the window
    // the owner comes up over; does not show it.
    void SetMessage(const wxString& text);

    // On begins the hourglass cursor; off ends every level of it, also levels begun elsewhere.
    static void SetBusyCursor(bool on);

    // Whether a busy box of the program is on screen: a long operation is under way.
    static bool AnyShown();

private:
    void CentreOverShownOwner();
    void OnClose(wxCloseEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxStaticText* m_message;
    wxButton* m_cancelButton = nullptr;
    std::function<void()> m_cancel;
    bool m_shown = false;
};
