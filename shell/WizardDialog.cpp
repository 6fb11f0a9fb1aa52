#include "shell/WizardDialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

#include "shell/NativeWindow.h"

namespace {

void ForgetMeasuredSizes(wxWindow& window)
{
    window.InvalidateBestSize();
    for (wxWindow* child : window.GetChildren())
        ForgetMeasuredSizes(*child);
}

// The toolkit measures a field some pixels taller again once it is on screen and has the focus;
// inside the wizard's one size that would squeeze the rows below it. Fields keep the height
// measured when the page was built.
void HoldFieldHeights(wxWindow& window)
{
    for (wxWindow* child : window.GetChildren()) {
        HoldFieldHeights(*child);
        if (auto* field = dynamic_cast<wxTextCtrl*>(child); field && field->GetMinSize().y == wxDefaultCoord)
            field->SetMinSize(wxSize(field->GetMinSize().x, field->GetBestSize().y));
    }
}

// The mean colour of the picture's last rows: a striped foot is continued as one even tone.
wxColour FootColour(const wxBitmap& picture)
{
    if (!picture.IsOk())
        return wxNullColour;
    const wxImage image = picture.ConvertToImage();
    const int top = std::max(0, image.GetHeight() - 8);
    unsigned long red = 0, green = 0, blue = 0, count = 0;
    for (int y = top; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x, ++count) {
            red += image.GetRed(x, y);
            green += image.GetGreen(x, y);
            blue += image.GetBlue(x, y);
        }
    return wxColour(red / count, green / count, blue / count);
}

}  // namespace

CWizardDialog::CWizardDialog(wxWindow* parent, const wxString& title, const wxBitmap& sidePicture,
                             const wxString& forwardLabel)
    : CWizardDialog(this, parent, title, sidePicture, forwardLabel)
{
}

CWizardDialog::CWizardDialog(CWizardDialog* page, wxWindow* parent, const wxString& title,
                             const wxBitmap& sidePicture, const wxString& forwardLabel)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
               "dialog"),
      m_page(page ? page : this),
      m_sidePicture(sidePicture),
      m_forwardLabel(forwardLabel)
{
    Bind(wxEVT_BUTTON, &CWizardDialog::OnForward, this, ID_WIZARD_FORWARD);
    Bind(wxEVT_BUTTON, &CWizardDialog::OnBack, this, ID_WIZARD_BACK);
}

void CWizardDialog::CreatePageFrame(CWizardDialog* page)
{
    (page ? page : m_page)->BuildFrame();
}

void CWizardDialog::BuildFrame()
{
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL,
                              "panel");
    panel->SetBackgroundColour(wxColour(255, 255, 255));
    CreateControls(panel);

    // The column is filled below the picture in the colour its foot ends in, however tall the
    // content beside it is.
    auto* pictureColumn = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "pictureColumn");
    pictureColumn->SetBackgroundColour(FootColour(m_sidePicture));
    auto* picture = new wxStaticBitmap(pictureColumn, wxID_ANY, m_sidePicture, wxDefaultPosition, wxDefaultSize, 0,
                                       "staticBitmap");
    auto* pictureSizer = new wxBoxSizer(wxVERTICAL);
    pictureSizer->Add(picture);
    pictureColumn->SetSizer(pictureSizer);
    m_backButton = new wxButton(this, ID_WIZARD_BACK, _("< &Back"));
    m_forwardButton = new wxButton(this, ID_WIZARD_FORWARD, m_forwardLabel);
    m_cancelButton = new wxButton(this, wxID_CANCEL, _("&Cancel"));
    m_forwardButton->SetDefault();
    m_forwardButton->SetFocus();

    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(pictureColumn, 0, wxEXPAND);
    content->Add(panel, 1, wxEXPAND);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_backButton);
    buttons->Add(m_forwardButton);
    buttons->AddSpacer(10);
    buttons->Add(m_cancelButton);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(content, 1, wxEXPAND);
    column->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"), 0,
                wxEXPAND);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);

    // Measured before the page is on the server, a field with a font of its own comes out some
    // pixels short, and the common size of the wizard with it.
    RealiseHidden(GetHandle());
    ForgetMeasuredSizes(*this);
    HoldFieldHeights(*panel);
    SetSizerAndFit(column);
    Layout();
    Centre(wxBOTH);
    InitPageState();
    // A page that holds its forward button back until it is filled in starts in its first field:
    // the disabled button would keep the focus and the keys would reach nothing. The toolkit
    // gives a window that comes on screen a focus of its own, so this follows the showing.
    Bind(wxEVT_SHOW, [this, panel](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown() && !m_forwardButton->IsEnabled())
            CallAfter([panel] { FocusFirstField(*panel); });
    });
}

void CWizardDialog::FocusFirstField(wxPanel& panel)
{
    for (wxWindow* child : panel.GetChildren())
        if (child->IsEnabled() && child->AcceptsFocusFromKeyboard()) {
            child->SetFocus();
            return;
        }
}

void CWizardDialog::CreateControls(wxPanel*)
{
}

void CWizardDialog::InitPageState()
{
}

void CWizardDialog::OfferOnlyFinish()
{
    for (wxButton* button : {m_backButton, m_cancelButton}) {
        button->Disable();
        button->Hide();
    }
    SetEscapeId(ID_WIZARD_FORWARD);
    Layout();
}

void CWizardDialog::ShowBackButton(bool show)
{
    m_backButton->Show(show);
}

void CWizardDialog::EnableBackButton(bool enable)
{
    m_backButton->Enable(enable);
}

void CWizardDialog::EnableForwardButton(bool enable)
{
    m_forwardButton->Enable(enable);
}

void CWizardDialog::OnForward(wxCommandEvent&)
{
    EndModal(ID_WIZARD_FORWARD);
}

void CWizardDialog::OnBack(wxCommandEvent&)
{
    EndModal(ID_WIZARD_BACK);
}
