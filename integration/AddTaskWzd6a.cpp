#include "integration/AddTaskWzd6a.h"

#include <wx/artprov.h>
#include <wx/panel.h>
#include <wx/sizer.h>

namespace {

constexpr unsigned kIconHeadingWrap = 34;

}  // namespace

CAddTaskWzd6a::CAddTaskWzd6a(wxWindow* parent) : CAddTaskPage(parent, _("Task added successfully"), _("&Finish")) {}

void CAddTaskWzd6a::CreateControls(wxPanel* panel)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    AddIconHeading(panel, column, wxART_INFORMATION, _("Task added successfully!"), kIconHeadingWrap);
    AddBody(panel, column,
            _("The task was added successfully and will be executed the next time a (specific) token is inserted."));
    AddBody(panel, column, _("Press Finish to end the wizard."));
    panel->SetSizer(column);
}

void CAddTaskWzd6a::InitPageState()
{
    EnableBackButton(false);
}
