#include "shell/WizardDialog.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>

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

    auto* picture = new wxStaticBitmap(this, wxID_ANY, m_sidePicture, wxDefaultPosition, wxDefaultSize, 0,
                                       "staticBitmap");
    m_backButton = new wxButton(this, ID_WIZARD_BACK, _("< &Back"));
    m_forwardButton = new wxButton(this, ID_WIZARD_FORWARD, m_forwardLabel);
    auto* cancelButton = new wxButton(this, wxID_CANCEL, _("&Cancel"));
    m_forwardButton->SetDefault();
    m_forwardButton->SetFocus();

    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(picture, 0);
    content->Add(panel, 1, wxEXPAND);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_backButton);
    buttons->Add(m_forwardButton);
    buttons->AddSpacer(10);
    buttons->Add(cancelButton);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(content, 1, wxEXPAND);
    column->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"), 0,
                wxEXPAND);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);

    SetSizerAndFit(column);
    Layout();
    Centre(wxBOTH);
    InitPageState();
}

void CWizardDialog::CreateControls(wxPanel*)
{
}

void CWizardDialog::InitPageState()
{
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
