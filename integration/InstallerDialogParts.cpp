#include "integration/InstallerDialogParts.h"

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "resources/IconResources.h"
#include "shell/DialogHelpers.h"

namespace {

constexpr int kMessageWidth = 250;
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

    parts.message = new wxTextCtrl(dialog, wxID_ANY, wxString(), wxDefaultPosition, wxSize(kMessageWidth, 90),
                                   wxTE_READONLY | wxTE_MULTILINE | wxTE_RICH2 | wxTE_WORDWRAP | wxBORDER_NONE,
                                   wxDefaultValidator, "text");
    wxFont normal = parts.message->GetFont();
    normal.SetWeight(wxFONTWEIGHT_NORMAL);
    normal.SetPointSize(kMessagePoints);
    parts.message->SetFont(normal);
    parts.message->SetBackgroundColour(dialog->GetBackgroundColour());
    parts.column->Add(parts.message, messageProportion, wxEXPAND | wxBOTTOM, 8);

    parts.top->Add(parts.column, 1, wxEXPAND | wxALL, 5);
    return parts;
}
