#include "shell/BusyDialog.h"

#include <wx/artprov.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

CBusyDialog::CBusyDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Working..."), wxDefaultPosition, wxDefaultSize, wxCAPTION)
{
    m_message = new wxStaticText(this, wxID_ANY, " ");
    auto* icon = new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_OTHER));

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(icon, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 20);
    row->Add(m_message, 1, wxEXPAND | wxALL, 20);
    SetSizerAndFit(row);

    // Escape would press the dialog's cancel and hide the box under the running work.
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CLOSE_WINDOW, &CBusyDialog::OnClose, this);
}

bool CBusyDialog::Show(bool show)
{
    if (show == m_shown)
        return false;
    m_shown = show;
    // A stale "shown" in the toolkit's record would make the show below do nothing.
    if (show && wxDialog::IsShown())
        wxDialog::Show(false);
    return wxDialog::Show(show);
}

void CBusyDialog::SetMessage(const wxString& text)
{
    m_message->SetLabel(text);
    Fit();
    Layout();
    CentreOnParent(wxBOTH);
}

void CBusyDialog::SetBusyCursor(bool on)
{
    if (on) {
        wxBeginBusyCursor();
        return;
    }
    while (wxIsBusy())
        wxEndBusyCursor();
}

void CBusyDialog::OnClose(wxCloseEvent& event)
{
    if (event.CanVeto()) {
        event.Veto();
        return;
    }
    event.Skip();
}
