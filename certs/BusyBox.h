#pragma once

#include <wx/string.h>

class CBusyDialog;
class wxWindow;

// A busy box with the busy cursor over a dialog while it waits for a worker, taken down on
// every path; with disableOwner the dialog is disabled meanwhile and enabled again afterwards.
class CBusyBox {
public:
    CBusyBox(wxWindow* owner, const wxString& text, bool disableOwner);
    ~CBusyBox();
    CBusyBox(const CBusyBox&) = delete;
    CBusyBox& operator=(const CBusyBox&) = delete;

private:
    wxWindow* m_owner;
    CBusyDialog* m_box;
    bool m_disableOwner;
};
