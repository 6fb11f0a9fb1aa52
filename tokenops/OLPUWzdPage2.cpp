/*
 * Step 1 shows the algorithm names it is given in a read-only combo box. The wizard reads back the
 * chosen index and maps it to a challenge attribute by position.
 */
#include "tokenops/OLPUWzdPage2.h"

#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "tokenops/OLPUWzdContent.h"

COLPUWzdPage2::COLPUWzdPage2(wxWindow* parent, const wxArrayString& algorithmNames)
    : CWizardDialog(this, parent, _("Step 1: Select the unlock algorithm"), LoadUnlockWizardBitmap(), _("&Next >")),
      m_algorithmNames(algorithmNames)
{
}

void COLPUWzdPage2::CreateControls(wxPanel* panel)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    AddHeading(panel, column, _("Step 1: Select the unlock algorithm"));
    AddParagraph(panel, column,
                 _("Please select the unlocking algorithm from the drop-down box below. Your helpdesk can tell you "
                   "which algorithm you should select."));
    // Read-only, so the user can only pick one of the given names, and the index matches the order
    // of the name list.
    m_algorithms = new wxComboBox(panel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, m_algorithmNames,
                                  wxCB_READONLY, wxDefaultValidator, "comboBox");
    // The first algorithm is preselected. With an empty list, nothing is selected.
    if (!m_algorithmNames.empty())
        m_algorithms->SetSelection(0);
    column->Add(m_algorithms, 0, wxEXPAND | wxALL, 5);
    AddHelpdeskLine(panel, column, _("You can contact your helpdesk at %s."));
    panel->SetSizer(column);
}

int COLPUWzdPage2::GetSelectedAlgorithm() const
{
    const int selection = m_algorithms->GetSelection();
    // With no selection (wxNOT_FOUND) the first algorithm is assumed, so the result is never
    // negative.
    return selection == wxNOT_FOUND ? 0 : selection;
}
