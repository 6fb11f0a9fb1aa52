/*
 * Offers two unlock methods as one radio-button group, with the PUK option preselected. After the
 * dialog ends, GetSelectedMethod reports the choice as a Method value.
 */
#include "shell/SelectUnblockMethodDialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>

#include "shell/DialogHelpers.h"

CSelectUnblockMethodDialog::CSelectUnblockMethodDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Unlock PIN"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog")
{
    // wxRB_GROUP starts the group, so the two buttons exclude each other.
    m_withPuk = new wxRadioButton(this, wxID_ANY, _("Unlock PIN using the PUK"), wxDefaultPosition, wxDefaultSize,
                                  wxRB_GROUP, wxDefaultValidator, "radioButton");
    m_offline = new wxRadioButton(this, wxID_ANY, _("Unlock PIN via off-line PIN unlock"), wxDefaultPosition,
                                  wxDefaultSize, 0, wxDefaultValidator, "radioButton");
    // Preselecting PUK means OK pressed at once still returns a method.
    m_withPuk->SetValue(true);
    auto* ok = new wxButton(this, wxID_OK, _("&OK"));
    auto* cancel = new wxButton(this, wxID_CANCEL, _("&Cancel"));
    ok->SetDefault();

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(m_withPuk, 0, wxALL, 10);
    column->Add(m_offline, 0, wxALL, 10);
    column->Add(CreateOkCancelRow(ok, cancel), 0, wxALIGN_RIGHT | wxALL, 5);
    SetSizerAndFit(column);
    CentreOnParent(wxBOTH);
}

int CSelectUnblockMethodDialog::GetSelectedMethod() const
{
    if (m_withPuk->GetValue())
        return kUnlockWithPuk;
    // If neither button reads as set, the PUK method is still returned, so the result is always
    // one of the two Method values.
    return m_offline->GetValue() ? kOfflineUnlock : kUnlockWithPuk;
}
