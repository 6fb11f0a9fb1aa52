#pragma once

#include <wx/dialog.h>

class wxStaticText;

// The "Working..." box shown while a long operation runs. It is modeless and its owner alone
// hides it: neither the user nor the window manager can close it while the work goes on.
class CBusyDialog : public wxDialog {
public:
    explicit CBusyDialog(wxWindow* parent);

    // Replaces the message and fits and centres the box again; does not show it.
    void SetMessage(const wxString& text);

    // On begins the hourglass cursor; off ends every level of it, also levels begun elsewhere.
    static void SetBusyCursor(bool on);

private:
    void OnClose(wxCloseEvent& event);

    wxStaticText* m_message;
};
