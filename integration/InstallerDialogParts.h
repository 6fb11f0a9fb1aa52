#pragma once

#include <wx/string.h>

class wxBoxSizer;
class wxDialog;
class wxStaticText;

// What the two installer dialogs share: a side picture on the left and, on the right, a bold
// heading over a message wrapped to the column's width.
struct InstallerDialogParts {
    wxBoxSizer* column;    // the right-hand column; the caller adds what follows the message
    wxBoxSizer* top;       // picture and column side by side
    wxStaticText* message;
};

// Builds the parts; the picture is one of the program's image resources.
InstallerDialogParts BuildInstallerDialogParts(wxDialog* dialog, const wxString& picture, const wxString& heading,
                                               int messageProportion);

// Shows the text as the message, wrapped to the column, and fits the dialog to it.
void ShowInstallerMessage(wxDialog* dialog, wxStaticText* message, const wxString& text);
