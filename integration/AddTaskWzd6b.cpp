#include "integration/AddTaskWzd6b.h"

#include <wx/artprov.h>
#include <wx/panel.h>
#include <wx/sizer.h>

namespace {

constexpr unsigned kIconHeadingWrap = 34;
constexpr unsigned kRightsHeadingWrap = 28;

}  // namespace

CAddTaskWzd6b::CAddTaskWzd6b(wxWindow* parent) : CAddTaskPage(parent, _("Failed to add the task"), _("&Finish")) {}

void CAddTaskWzd6b::CreateControls(wxPanel* panel)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    AddIconHeading(panel, column, wxART_ERROR, _("Failed to add the task!"), kIconHeadingWrap);
    AddBody(panel, column, _("Failed to schedule the task in the registry."));
    AddIconHeading(panel, column, wxART_WARNING, _("Check your user rights!"), kRightsHeadingWrap);
    AddBody(panel, column,
            _("You may not have sufficient user rights to create keys in the registry. Ask your system administrator "
              "for assistance."));
    panel->SetSizer(column);
}

void CAddTaskWzd6b::InitPageState()
{
    OfferOnlyFinish();
}
