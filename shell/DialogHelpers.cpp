#include "shell/DialogHelpers.h"

#include <wx/dialog.h>

void CancelOnCloseAndEscape(wxDialog& dialog)
{
    // With an escape id of wxID_CANCEL and no such button, the toolkit's close handling ends the
    // dialog with wxID_CANCEL; Escape alone would then do nothing, so it closes the dialog too.
    dialog.SetEscapeId(wxID_CANCEL);
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers())
            dialog.Close();
        else
            event.Skip();
    });
}
