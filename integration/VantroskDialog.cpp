/*
 * Builds the installer dialog from the shared parts of BuildInstallerDialogParts plus two buttons,
 * and forwards its action button to the CVantrosk record it was given, in the mode fixed at
 * construction.
 */
#include "integration/VantroskDialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "integration/InstallerDialogParts.h"
#include "integration/Vantrosk.h"
#include "resources/IconResources.h"

wxBEGIN_EVENT_TABLE(CVantroskDialog, wxDialog)
    EVT_BUTTON(CVantroskDialog::ID_ACTION, CVantroskDialog::OnAction)
wxEND_EVENT_TABLE()

CVantroskDialog::CVantroskDialog(wxWindow* parent, CVantrosk& vantrosk, bool install)
    : wxDialog(parent, wxID_ANY, _("Vantrosk"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog"),
      m_vantrosk(vantrosk),
      m_install(install)
{
    wxIcon icon;
    icon.CopyFromBitmap(LoadIconResource("MAIN"));
    SetIcon(icon);

    InstallerDialogParts parts = BuildInstallerDialogParts(this, "ENTRUSTSIDE", _("Install Kestrova in Entrust"), 1);
    m_message = parts.message;

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_action = new wxButton(this, ID_ACTION, install ? _("&Install") : _("&Uninstall"));
    // The button starts disabled; RunVantrosk enables it through EnableAction only when every
    // check passes.
    m_action->Disable();
    m_close = new wxButton(this, wxID_OK, _("&Close"));
    m_close->SetDefault();
    buttons->Add(m_action, 0, wxRIGHT, 5);
    buttons->Add(m_close, 0);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(parts.top, 1, wxEXPAND);
    all->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    // SetSizerAndFit sizes the window to its contents before Centre uses that size.
    SetSizerAndFit(all);
    Centre();
}

CVantroskDialog::~CVantroskDialog() = default;

void CVantroskDialog::SetMessage(const wxString& text)
{
    ShowInstallerMessage(this, m_message, text);
}

void CVantroskDialog::EnableAction(bool enable)
{
    m_action->Enable(enable);
}

void CVantroskDialog::OnAction(wxCommandEvent&)
{
    if (m_install)
        m_vantrosk.Install();
    else
        m_vantrosk.Uninstall();
    // The dialog closes with wxID_OK after either action, once Install or Uninstall has shown its
    // own message.
    EndModal(wxID_OK);
}
