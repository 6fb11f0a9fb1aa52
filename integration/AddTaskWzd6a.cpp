/*
 * Builds the last wizard page, shown once a task was stored: an information heading and two body
 * paragraphs, with Finish as the only way on.
 */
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
            _("The task was saved for the task runner, which starts it when a token it applies to is inserted. "
              "This program does not run tasks itself."));
    AddBody(panel, column, _("Press Finish to end the wizard."));
    panel->SetSizer(column);
}

void CAddTaskWzd6a::InitPageState()
{
    // The wizard ends here, so only the Finish button the constructor named is offered.
    OfferOnlyFinish();
}
