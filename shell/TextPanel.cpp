/*
 * Builds a column of labels from the lines BreakLines gives, each in the given weight and, when
 * pointSize is nonzero, that size.
 */
#include "shell/TextPanel.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "shell/DialogHelpers.h"

CTextPanel::CTextPanel(wxWindow* parent, const wxString& text, unsigned lineLength, wxFontWeight weight,
                       int pointSize, long style)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style)
{
    auto* lines = new wxBoxSizer(wxVERTICAL);
    for (const wxString& line : BreakLines(text, lineLength)) {
        auto* label = new wxStaticText(this, wxID_ANY, line);
        wxFont font = label->GetFont();
        font.SetWeight(weight);
        if (pointSize != 0)
            font.SetPointSize(pointSize);
        SetLabelFont(*label, font);
        lines->Add(label, 0, wxEXPAND);
    }
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(lines, 0, wxEXPAND);
    SetSizerAndFit(outer);
    Layout();
}

std::vector<wxString> CTextPanel::BreakLines(const wxString& text, unsigned lineLength)
{
    std::vector<wxString> lines;
    wxString line;
    for (size_t i = 0; i < text.length(); ++i) {
        const wxUniChar c = text[i];
        // The break test comes first: a blank met once the line holds lineLength characters ends
        // it and is dropped. E.g. "ab cd ef" with 2 gives "ab", "cd", "ef".
        if (line.length() >= lineLength && c == ' ') {
            lines.push_back(line);
            line.clear();
        } else if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
            // The last character pushes the line, so empty text gives no lines and a trailing line
            // feed adds no empty one.
            if (i + 1 == text.length())
                lines.push_back(line);
        }
    }
    return lines;
}
