/*
 * Builds the wizard page that asks for a plug-in library and turns the chosen path into a plug-in
 * task. The constructor gives the base page its title, the file prompt and a filter for .dll
 * files. CreateControls lays out the label, the path field and the browse button in one row, and
 * CreateTask reads the path back.
 */
#include "integration/AddTaskWzd3b.h"

#include <wx/bmpbuttn.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "integration/PluginTask.h"
#include "shell/DialogHelpers.h"

CAddTaskWzd3b::CAddTaskWzd3b(wxWindow* parent)
    : CAddTaskFilePage(parent, _("Step 2: Select the plug-in"), NativeFileText(_("Select plug-in DLL")),
                       FileChooserWildcard({{_("Plug-in DLLs"), "*.dll"}}))
{
}

void CAddTaskWzd3b::CreateControls(wxPanel* panel)
{
    wxBoxSizer* column = StartPage(panel, _("Step 2: Select the plug-in"), NativeFileText(_("Please select the plug-in DLL")));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(panel, wxID_ANY, _("Plug-in to call:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(CreateFileField(panel), 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(CreateBrowseButton(panel));
    column->Add(row, 0, wxEXPAND | wxALL, 10);
}

std::unique_ptr<CTask> CAddTaskWzd3b::CreateTask() const
{
    // The second argument is always 1; nothing on this page changes it.
    return std::make_unique<CPluginTask>(FilePath(), 1);
}
