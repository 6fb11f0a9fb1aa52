#include "certs/BusyBox.h"

#include <wx/app.h>

#include "shell/BusyDialog.h"

CBusyBox::CBusyBox(wxWindow* owner, const wxString& text, bool disableOwner)
    : m_owner(owner), m_box(new CBusyDialog(owner)), m_disableOwner(disableOwner)
{
    m_box->SetMessage(text);
    m_box->Show();
    CBusyDialog::SetBusyCursor(true);
    if (m_disableOwner)
        m_owner->Enable(false);
    wxYield();
}

CBusyBox::~CBusyBox()
{
    CBusyDialog::SetBusyCursor(false);
    m_box->Hide();
    m_box->Destroy();
    // No yield here: a key typed as the box goes is handled once the handler that showed the
    // box has finished, not in the middle of it, with its buttons not yet updated.
    if (m_disableOwner)
        m_owner->Enable(true);
}
