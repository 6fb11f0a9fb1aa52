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
    if (m_disableOwner) {
        m_owner->Enable(true);
        wxYield();
    }
}
