/*
 * Wizard step that asks for the task's name and enables Forward only while the name field holds
 * text.
 */
#include "integration/AddTaskWzd5.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

CAddTaskWzd5::CAddTaskWzd5(wxWindow* parent) : CAddTaskPage(parent, _("Step 4: Enter a name for the task")) {}

void CAddTaskWzd5::CreateControls(wxPanel* panel)
{
    wxBoxSizer* column =
        StartPage(panel, _("Step 4: Enter a name for the task"), _("Please enter a name to describe the task:"));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_name = new wxTextCtrl(panel, wxID_ANY);
    row->Add(new wxStaticText(panel, wxID_ANY, _("Task name:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(m_name, 1, wxALIGN_CENTER_VERTICAL);
    column->Add(row, 0, wxEXPAND | wxALL, 10);
    // Bound on the panel: the field's text events travel up to it as command events.
    panel->Bind(wxEVT_TEXT, &CAddTaskWzd5::OnTextChanged, this);
}

void CAddTaskWzd5::InitPageState()
{
    // Forward starts disabled; OnTextChanged turns it on once text is typed.
    EnableForwardButton(false);
}

wxString CAddTaskWzd5::GetTaskName() const
{
    return m_name->GetValue();
}

void CAddTaskWzd5::OnTextChanged(wxCommandEvent& event)
{
    EnableForwardButton(!m_name->IsEmpty());
    // Skip lets the event go on to other handlers.
    event.Skip();
}
