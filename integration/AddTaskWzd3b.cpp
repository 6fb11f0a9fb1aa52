#include "integration/AddTaskWzd3b.h"

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "integration/PluginTask.h"

CAddTaskWzd3b::CAddTaskWzd3b(wxWindow* parent) : CAddTaskPage(parent, _("Step 2: Select the plug-in")) {}

void CAddTaskWzd3b::CreateControls(wxPanel* panel)
{
    wxBoxSizer* column = StartPage(panel, _("Step 2: Select the plug-in"), _("Please select the plug-in DLL"));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_library = new wxTextCtrl(panel, wxID_ANY);
    row->Add(new wxStaticText(panel, wxID_ANY, _("Plug-in to call:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(m_library, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(new wxBitmapButton(panel, ID_TASK_BROWSE, wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_BUTTON)));
    column->Add(row, 0, wxEXPAND | wxALL, 10);
    panel->Bind(wxEVT_TEXT, &CAddTaskWzd3b::OnTextChanged, this);
    panel->Bind(wxEVT_BUTTON, &CAddTaskWzd3b::OnBrowse, this, ID_TASK_BROWSE);
}

void CAddTaskWzd3b::InitPageState()
{
    EnableForwardButton(false);
}

std::unique_ptr<CTask> CAddTaskWzd3b::CreateTask() const
{
    return std::make_unique<CPluginTask>(m_library->GetValue(), 1);
}

void CAddTaskWzd3b::OnTextChanged(wxCommandEvent& event)
{
    EnableForwardButton(!m_library->IsEmpty());
    event.Skip();
}

void CAddTaskWzd3b::OnBrowse(wxCommandEvent&)
{
    wxFileDialog dialog(this, _("Select plug-in DLL"), wxString(), wxString(), _("Plug-in DLLs (*.dll)|*.dll"),
                        wxFD_OPEN);
    if (dialog.ShowModal() == wxID_OK)
        m_library->SetValue(dialog.GetPath());
}
