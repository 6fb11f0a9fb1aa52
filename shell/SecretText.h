#pragma once

#include <wx/string.h>

// Overwrites the characters of a text that held a secret, then empties it.
void WipeText(wxString& text);
