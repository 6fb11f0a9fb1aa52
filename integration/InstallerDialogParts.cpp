#include "integration/InstallerDialogParts.h"

#include <algorithm>
#include <limits>

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "resources/IconResources.h"
#include "shell/DialogHelpers.h"

namespace {

constexpr int kMessageWidth = 250;
constexpr int kMessageHeight = 90;
constexpr int kHeadingPoints = 12;
constexpr int kMessagePoints = 11;

}  // namespace

InstallerDialogParts BuildInstallerDialogParts(wxDialog* dialog, const wxString& picture, const wxString& heading,
                                               int messageProportion)
{
    InstallerDialogParts parts;
    parts.top = new wxBoxSizer(wxHORIZONTAL);
    parts.top->Add(new wxStaticBitmap(dialog, wxID_ANY, LoadIconResource(picture)), 0, wxALL, 5);

    parts.column = new wxBoxSizer(wxVERTICAL);
    auto* title = new wxStaticText(dialog, wxID_ANY, heading);
    wxFont bold = title->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    bold.SetPointSize(kHeadingPoints);
    SetLabelFont(*title, bold);
    parts.column->Add(title, 0, wxBOTTOM, 8);

    // Text to read, never a place for the keys: a read-only field would take the window's first
    // focus and show a caret in it.
    parts.message = new wxStaticText(dialog, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, "text");
    wxFont normal = parts.message->GetFont();
    normal.SetWeight(wxFONTWEIGHT_NORMAL);
    normal.SetPointSize(kMessagePoints);
    SetLabelFont(*parts.message, normal);
    parts.column->Add(parts.message, messageProportion, wxEXPAND | wxBOTTOM, 8);

    parts.top->Add(parts.column, 1, wxEXPAND | wxALL, 5);
    return parts;
}

void ShowInstallerMessage(wxDialog* dialog, wxStaticText* message, const wxString& text)
{
    message->SetLabelText(FitTextToWidth(*message, text, kMessageWidth, std::numeric_limits<unsigned>::max()));
    // The column keeps its width and the message area its height, whatever the text's length; a
    // longer text makes the area taller, a word longer than a line (a path) is broken.
    const wxSize best = message->GetBestSize();
    message->SetMinSize(wxSize(std::max(kMessageWidth, best.GetWidth()), std::max(kMessageHeight, best.GetHeight())));
    dialog->GetSizer()->SetSizeHints(dialog);
}
