#pragma once

class wxButton;
class wxSizer;
class wxString;
class wxTextCtrl;
class wxWindow;

// The unknown-card dialogs show a card's code (an ATR, a registry key name) for the user to
// copy into a report: a read-only field in a fixed-width font on the dialog's own background.
wxTextCtrl* CreateCardCodeField(wxWindow* parent, const wxString& code);

// The field with its copy button beside it.
wxSizer* CardCodeRow(wxTextCtrl* field, wxButton* copy);
