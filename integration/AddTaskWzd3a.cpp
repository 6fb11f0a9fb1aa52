#include "integration/AddTaskWzd3a.h"

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "integration/ApplicationTask.h"

CAddTaskWzd3a::CAddTaskWzd3a(wxWindow* parent) : CAddTaskPage(parent, _("Step 2: Select the application")) {}

void CAddTaskWzd3a::CreateControls(wxPanel* panel)
{
    wxBoxSizer* column = StartPage(panel, _("Step 2: Select the application"),
                                   _("Please select the application and specify its parameters (optional)"));
    auto* grid = new wxFlexGridSizer(3, 5, 5);
    grid->AddGrowableCol(1);
    m_application = new wxTextCtrl(panel, wxID_ANY);
    m_parameters = new wxTextCtrl(panel, wxID_ANY);
    grid->Add(new wxStaticText(panel, wxID_ANY, _("Application to launch:")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_application, 1, wxEXPAND);
    grid->Add(new wxBitmapButton(panel, ID_TASK_BROWSE, wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_BUTTON)));
    grid->Add(new wxStaticText(panel, wxID_ANY, _("Command-line parameters:")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_parameters, 1, wxEXPAND);
    grid->AddSpacer(0);
    column->Add(grid, 0, wxEXPAND | wxALL, 10);
    m_closeOnRemove = new wxCheckBox(panel, wxID_ANY, _("Close application when the token is removed"));
    m_closeOnRemove->SetValue(true);
    column->Add(m_closeOnRemove, 0, wxLEFT | wxRIGHT, 10);
    panel->Bind(wxEVT_TEXT, &CAddTaskWzd3a::OnTextChanged, this);
    panel->Bind(wxEVT_BUTTON, &CAddTaskWzd3a::OnBrowse, this, ID_TASK_BROWSE);
}

void CAddTaskWzd3a::InitPageState()
{
    EnableForwardButton(false);
}

std::unique_ptr<CTask> CAddTaskWzd3a::CreateTask() const
{
    return std::make_unique<CApplicationTask>(m_application->GetValue(), m_parameters->GetValue(),
                                              m_closeOnRemove->GetValue(), 1);
}

void CAddTaskWzd3a::OnTextChanged(wxCommandEvent& event)
{
    EnableForwardButton(!m_application->IsEmpty());
    event.Skip();
}

void CAddTaskWzd3a::OnBrowse(wxCommandEvent&)
{
    wxFileDialog dialog(this, _("Select application"), wxString(), wxString(),
                        _("Applications (*.exe)|*.exe") + "|" + _("All Files (*.*)|*.*"), wxFD_OPEN);
    if (dialog.ShowModal() == wxID_OK)
        m_application->SetValue(dialog.GetPath());
}
