/*
 * Builds the parts that the unlock wizard's pages share. Each helper creates a text panel or an
 * icon row and adds it to the given column sizer with the same 5-pixel border, so a page calls
 * them in order to stack its content from top to bottom.
 */
#include "tokenops/OLPUWzdContent.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "core/Settings.h"
#include "resources/IconResources.h"
#include "shell/TextPanel.h"

namespace {

constexpr int kBorder = 5;

}  // namespace

wxBitmap LoadUnlockWizardBitmap()
{
    return LoadIconResource("UNLOCKWIZARD");
}

void AddHeading(wxWindow* panel, wxSizer* column, const wxString& text)
{
    column->Add(new CTextPanel(panel, text, 48, wxFONTWEIGHT_BOLD, 12), 0, wxEXPAND | wxALL, kBorder);
}

void AddIconHeading(wxWindow* panel, wxSizer* column, const wxArtID& icon, const wxString& text, unsigned wrapLength)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(panel, wxID_ANY, wxArtProvider::GetBitmap(icon, wxART_OTHER)), 0,
             wxALIGN_CENTER_VERTICAL);
    // 20 pixels separate the icon from the text, and the text takes the row's spare width
    // (proportion 1).
    row->AddSpacer(20);
    row->Add(new CTextPanel(panel, text, wrapLength, wxFONTWEIGHT_BOLD, 12), 1, wxALIGN_CENTER_VERTICAL);
    column->Add(row, 0, wxEXPAND | wxALL, kBorder);
}

void AddParagraph(wxWindow* panel, wxSizer* column, const wxString& text)
{
    column->Add(new CTextPanel(panel, text, 65, wxFONTWEIGHT_NORMAL), 0, wxEXPAND | wxALL, kBorder);
}

void AddHelpdeskLine(wxWindow* panel, wxSizer* column, const wxString& format, bool atBottom)
{
    // With no helpdesk setting, or an empty one, nothing is added, not even the spacer.
    const wxString contact = GetSettings().ReadSettingString("kestrova.pinunlock.helpdesk", wxString());
    if (contact.empty())
        return;
    // The stretch spacer takes the column's free height, pushing the line to the bottom of the
    // page.
    if (atBottom)
        column->AddStretchSpacer();
    AddParagraph(panel, column, wxString::Format(format, contact));
}
