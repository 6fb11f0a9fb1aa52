#pragma once

#include <wx/string.h>

class wxBoxSizer;
class wxDialog;
class wxTextCtrl;

// What the two installer dialogs share: a side picture on the left and, on the right, a bold
// heading over a read-only message area that wraps its text.
struct InstallerDialogParts {
    wxBoxSizer* column;    // the right-hand column; the caller adds what follows the message
    wxBoxSizer* top;       // picture and column side by side
    wxTextCtrl* message;
};

// Builds the parts; the picture is one of the program's image resources.
InstallerDialogParts BuildInstallerDialogParts(wxDialog* dialog, const wxString& picture, const wxString& heading,
                                               int messageProportion);
