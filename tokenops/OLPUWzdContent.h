#pragma once

#include <wx/artprov.h>
#include <wx/bitmap.h>
#include <wx/string.h>

class wxSizer;
class wxWindow;

// The building blocks the off-line PIN unlock wizard's pages share: its side picture and the
// texts they stack in their content panel, each with a 5-pixel border and the panel's width.

// The wizard's 165 x 370 side picture, decoded afresh for each page.
wxBitmap LoadUnlockWizardBitmap();

// A bold 12-point heading, wrapped at 48 characters.
void AddHeading(wxWindow* panel, wxSizer* column, const wxString& text);
// The same beside a standard icon, wrapped at wrapLength characters.
void AddIconHeading(wxWindow* panel, wxSizer* column, const wxArtID& icon, const wxString& text,
                    unsigned wrapLength = 34);
// A paragraph of normal text, wrapped at 65 characters.
void AddParagraph(wxWindow* panel, wxSizer* column, const wxString& text);
// When the helpdesk's contact is configured: the format (one %s) filled with it, by default at the
// bottom of the remaining space.
void AddHelpdeskLine(wxWindow* panel, wxSizer* column, const wxString& format, bool atBottom = true);
