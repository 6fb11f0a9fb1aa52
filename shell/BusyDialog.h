#pragma once

#include <wx/dialog.h>

class wxStaticText;

// The "Working..." box shown while a long operation runs. It is modeless and its owner alone
// hides it: neither the user nor the window manager can close it while the work goes on.
class CBusyDialog : public wxDialog {
public:
    explicit CBusyDialog(wxWindow* parent);

    // The box's own record of whether it is shown. The toolkit marks a window shown again
    // when the X server's notice of a show arrives after the window was already hidden (a
    // pin-pad login cancelled at once shows and hides the box in one go); the toolkit's own
    // record would then keep the box from ever showing again.
    bool Show(bool show = true) override;
    bool IsShown() const override { return m_shown; }

    // Replaces the message and fits and centres the box again; does not show it.
    void SetMessage(const wxString& text);

    // On begins the hourglass cursor; off ends every level of it, also levels begun elsewhere.
    static void SetBusyCursor(bool on);

private:
    void OnClose(wxCloseEvent& event);

    wxStaticText* m_message;
    bool m_shown = false;
};
