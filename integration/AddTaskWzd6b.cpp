/*
 * Builds the wizard page for a task that could not be stored, and rebuilds it once the registry's
 * result code is known. CreateControls keeps the panel and fills in a general version. SetFailure
 * must come after it: it empties m_panel and refills it with the failure text, adding the
 * user-rights advice only for ERROR_ACCESS_DENIED.
 */
#include "integration/AddTaskWzd6b.h"

#include <wx/artprov.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "core/RegistryHelpers.h"

namespace {

constexpr unsigned kIconHeadingWrap = 34;
constexpr unsigned kRightsHeadingWrap = 28;

}  // namespace

CAddTaskWzd6b::CAddTaskWzd6b(wxWindow* parent) : CAddTaskPage(parent, _("Failed to add the task"), _("&Finish")) {}

void CAddTaskWzd6b::CreateControls(wxPanel* panel)
{
    m_panel = panel;
    // Until a failure is known, the general text and the rights advice are both shown.
    Fill(wxString(), true);
}

void CAddTaskWzd6b::SetFailure(uint32_t result)
{
    m_panel->DestroyChildren();
    // An empty reason from RegistryFailureText falls back to the general sentence in Fill.
    Fill(RegistryFailureText(result), result == ERROR_ACCESS_DENIED);
    // The rebuilt children need a fresh layout pass before they are placed.
    m_panel->Layout();
}

void CAddTaskWzd6b::Fill(const wxString& reason, bool rights)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    AddIconHeading(m_panel, column, wxART_ERROR, _("Failed to add the task!"), kIconHeadingWrap);
    if (reason.empty())
        AddBody(m_panel, column, _("Failed to schedule the task in the registry."));
    else
        AddFittedBody(m_panel, column, wxString::Format(_("Failed to schedule the task in the registry:\n%s."), reason));
    if (rights) {
        AddIconHeading(m_panel, column, wxART_WARNING, _("Check your user rights!"), kRightsHeadingWrap);
        AddBody(m_panel, column,
                _("You may not have sufficient user rights to create keys in the registry. Ask your system "
                  "administrator for assistance."));
    }
    m_panel->SetSizer(column);
}

void CAddTaskWzd6b::InitPageState()
{
    OfferOnlyFinish();
}
