#pragma once

#include <wx/font.h>
#include <wx/panel.h>

#include <vector>

// Shows a longer text as a column of labels, one per line. A line breaks at the first blank met
// once it holds lineLength characters, and at every line feed; a word is never split.
class CTextPanel : public wxPanel {
public:
    CTextPanel(wxWindow* parent, const wxString& text, unsigned lineLength, wxFontWeight weight,
               int pointSize = 0, long style = wxTAB_TRAVERSAL | wxBORDER_NONE);

    // Text to read, never a place for the keys: the Tab key and a page's first focus pass it by.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    // The lines the panel shows for the text.
    static std::vector<wxString> BreakLines(const wxString& text, unsigned lineLength);
};
