/*
 * Shared layout for the add-task pages. Each page is a wizard dialog that shows the TASKWZD icon
 * resource as its side picture. StartPage makes a vertical column with a bold heading and a body
 * text and sets it as the panel's sizer. The other helpers add further body texts, or an icon
 * beside a heading, to a sizer. Headings wrap at 48 characters and bodies at 65.
 */
#include "integration/AddTaskPage.h"

#include <wx/artprov.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "resources/IconResources.h"
#include "shell/DialogHelpers.h"
#include "shell/TextPanel.h"

namespace {

constexpr unsigned kHeadingWrap = 48;
constexpr unsigned kBodyWrap = 65;
constexpr int kBodyBorder = 10;
constexpr int kHeadingPoints = 12;

}  // namespace

// The page passes itself as the first argument of its CWizardDialog base.
CAddTaskPage::CAddTaskPage(wxWindow* parent, const wxString& title, const wxString& forwardLabel)
    : CWizardDialog(this, parent, title, SidePicture(), forwardLabel)
{
}

wxBitmap CAddTaskPage::SidePicture()
{
    return LoadIconResource("TASKWZD");
}

wxBoxSizer* CAddTaskPage::StartPage(wxPanel* panel, const wxString& heading, const wxString& body)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    // The heading has a 10-pixel border on all sides. Bodies have kBodyBorder only on the left,
    // right and bottom, so the heading's bottom border is what separates the two.
    column->Add(new CTextPanel(panel, heading, kHeadingWrap, wxFONTWEIGHT_BOLD, kHeadingPoints), 0, wxALL, 10);
    AddBody(panel, column, body);
    panel->SetSizer(column);
    return column;
}

void CAddTaskPage::AddBody(wxPanel* panel, wxSizer* sizer, const wxString& text)
{
    sizer->Add(new CTextPanel(panel, text, kBodyWrap, wxFONTWEIGHT_NORMAL), 0, wxLEFT | wxRIGHT | wxBOTTOM,
               kBodyBorder);
}

// The wizard gives every page the widest page's size: the panel never becomes narrower than its
// own content made it.
void CAddTaskPage::AddFittedBody(wxPanel* panel, wxSizer* sizer, const wxString& text)
{
    // The text gets the panel's client width less the two side borders. For example, a 400-pixel
    // panel leaves 400 - 2*10 = 380 pixels.
    const int width = panel->GetClientSize().GetWidth() - 2 * kBodyBorder;
    AddBody(panel, sizer, FitTextToWidth(*panel, text, width, kBodyWrap));
}

void CAddTaskPage::AddIconHeading(wxPanel* panel, wxSizer* sizer, const wxArtID& icon, const wxString& heading,
                                  unsigned wrap)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(panel, wxID_ANY, wxArtProvider::GetBitmap(icon, wxART_OTHER)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    row->Add(new CTextPanel(panel, heading, wrap, wxFONTWEIGHT_BOLD, kHeadingPoints), 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row, 0, wxALL, 10);
}
