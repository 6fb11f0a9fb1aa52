#pragma once

#include <wx/bitmap.h>

// The program's icons by resource name ("MAIN", "CHECK", "TLred", ...); names are matched
// without regard to case. An unknown name gives an invalid bitmap.
wxBitmap LoadIconResource(const wxString& name);
// The same icon scaled to the size.
wxBitmap LoadIconResource(const wxString& name, const wxSize& size);
