#pragma once

#include <wx/string.h>

// Overwrites the characters of a text that held a secret, then empties it.
void WipeText(wxString& text);

// Moves a secret into the caller's storage without leaving a copy behind: wx 3.2's wxString
// has no move operations, so a getter's copy is swapped in instead of assigned. The
// destination's old text is wiped first; the source is left empty.
void HandOverSecret(wxString& source, wxString& destination);
