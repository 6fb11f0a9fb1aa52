/*
 * The application page. A three-column grid holds the executable's field with its browse button,
 * and a field for command-line parameters. A check box below it says whether the application is
 * closed when the token is removed. CreateTask builds an application task from all three.
 */
#include "integration/AddTaskWzd3a.h"

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "integration/ApplicationTask.h"
#include "shell/DialogHelpers.h"

CAddTaskWzd3a::CAddTaskWzd3a(wxWindow* parent)
    : CAddTaskFilePage(parent, _("Step 2: Select the application"), _("Select application"),
                       FileChooserWildcard({{_("Applications"), "*.exe"}}))
{
}

void CAddTaskWzd3a::CreateControls(wxPanel* panel)
{
    wxBoxSizer* column = StartPage(panel, _("Step 2: Select the application"),
                                   _("Please select the application and specify its parameters (optional)"));
    // Three columns with 5-pixel gaps. Column 1 grows, so the two text fields take any extra
    // width.
    auto* grid = new wxFlexGridSizer(3, 5, 5);
    grid->AddGrowableCol(1);
    wxTextCtrl* application = CreateFileField(panel);
    m_parameters = new wxTextCtrl(panel, wxID_ANY);
    grid->Add(new wxStaticText(panel, wxID_ANY, _("Application to launch:")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(application, 1, wxEXPAND);
    grid->Add(CreateBrowseButton(panel));
    grid->Add(new wxStaticText(panel, wxID_ANY, _("Command-line parameters:")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_parameters, 1, wxEXPAND);
    // An empty cell fills the third column of the parameters row, which has no browse button.
    grid->AddSpacer(0);
    column->Add(grid, 0, wxEXPAND | wxALL, 10);
    m_closeOnRemove = new wxCheckBox(panel, wxID_ANY, _("Close application when the token is removed"));
    m_closeOnRemove->SetValue(true);
    column->Add(m_closeOnRemove, 0, wxLEFT | wxRIGHT, 10);
}

std::unique_ptr<CTask> CAddTaskWzd3a::CreateTask() const
{
    // The wizard calls this when leaving the page forward, so the values read are those in the
    // controls at that moment.
    return std::make_unique<CApplicationTask>(FilePath(), m_parameters->GetValue(), m_closeOnRemove->GetValue(), 1);
}
