/*
 * Builds a modal token chooser: a list whose rows run parallel to m_slots, with OK and Cancel
 * below, centred over the parent with the list focused. AddToken fills both together; after
 * ShowModal, GetSelectedSlot maps the chosen row back to its slot unless the dialog was cancelled.
 */
#include "shell/TokenDialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "shell/DialogHelpers.h"

CTokenDialog::CTokenDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Select a Token"), wxDefaultPosition, wxSize(200, 200), wxDEFAULT_DIALOG_STYLE,
               "dialog")
{
    auto* prompt = new wxStaticText(this, wxID_ANY, _("Please select a token:"), wxDefaultPosition, wxSize(200, 15),
                                    0, "staticText");
    m_list = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(200, 75), 0, nullptr,
                           wxLB_SINGLE | wxLB_NEEDED_SB | wxLB_HSCROLL, wxDefaultValidator, "listBox");
    auto* ok = new wxButton(this, wxID_OK, _("&OK"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            "button");
    auto* cancel = new wxButton(this, wxID_CANCEL, _("&Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    ok->SetDefault();

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(prompt, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    column->Add(m_list, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    column->Add(CreateOkCancelRow(ok, cancel), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizerAndFit(column);
    Layout();
    CentreOnParent(wxBOTH);
    m_list->SetFocus();
    Raise();

    m_list->Bind(wxEVT_LISTBOX_DCLICK, &CTokenDialog::OnListDoubleClick, this);
    CancelOnCloseAndEscape(*this);
}

void CTokenDialog::AddToken(const wxString& name, CK_SLOT_ID slot)
{
    wxString row = name;
    row.Trim(true);
    m_list->Append(row);
    m_slots.push_back(slot);
    // Reselecting row 0 on every append keeps the first token chosen by default, so OK at once
    // picks it.
    m_list->SetSelection(0);
}

std::optional<CK_SLOT_ID> CTokenDialog::GetSelectedSlot() const
{
    const int row = m_list->GetSelection();
    // The return code is checked too: a row stays selected after Cancel or Escape, so the
    // selection alone would still hand back a slot.
    if (GetReturnCode() == wxID_CANCEL || row == wxNOT_FOUND)
        return std::nullopt;
    // Row indexes match m_slots positions because AddToken appends to both in the same order.
    return m_slots[static_cast<size_t>(row)];
}

void CTokenDialog::OnListDoubleClick(wxCommandEvent&)
{
    // A double-click is a choice of that row, like OK.
    if (IsModal())
        EndModal(wxID_OK);
}
