/*
 * CreateCardCodeField builds the field and fills it through ShowWholeValue. CardCodeRow then pairs
 * that field with a copy button the caller made.
 */
#include "integration/CardCodeField.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "shell/DialogHelpers.h"

wxTextCtrl* CreateCardCodeField(wxWindow* parent, const wxString& code)
{
    auto* field = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(-1, 24),
                                 wxTE_READONLY | wxTE_RICH2 | wxBORDER_SIMPLE);
    wxFont fixed = field->GetFont();
    fixed.SetFamily(wxFONTFAMILY_MODERN);
    field->SetFont(fixed);
    field->SetBackgroundColour(parent->GetBackgroundColour());
    // The user reads the code out to the helpdesk: all of it is shown.
    ShowWholeValue(*field, code);
    return field;
}

wxSizer* CardCodeRow(wxTextCtrl* field, wxButton* copy)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // The field takes all spare width (proportion 1), and the button keeps its own size (0); both
    // have a 5-pixel border and are centred vertically.
    row->Add(field, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(copy, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    return row;
}
