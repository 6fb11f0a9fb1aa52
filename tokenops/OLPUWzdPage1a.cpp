/*
 * The welcome page: a heading, two paragraphs and, when a helpdesk contact is configured, a
 * contact line at the bottom, with Next as its forward button.
 */
#include "tokenops/OLPUWzdPage1a.h"

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "tokenops/OLPUWzdContent.h"

COLPUWzdPage1a::COLPUWzdPage1a(wxWindow* parent)
    : CWizardDialog(this, parent, _("Off-line PIN unlock wizard"), LoadUnlockWizardBitmap(), _("&Next >"))
{
}

void COLPUWzdPage1a::CreateControls(wxPanel* panel)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    AddHeading(panel, column, _("Welcome to the off-line PIN unlock wizard"));
    AddParagraph(panel, column,
                 _("The off-line PIN unlock wizard helps you to unlock the PIN code of your token with off-line "
                   "assistance from your helpdesk."));
    AddParagraph(panel, column,
                 _("Make sure you have all the information ready that your helpdesk may ask you for before "
                   "proceeding with the wizard."));
    AddHelpdeskLine(panel, column, _("You can contact your helpdesk at %s."));
    panel->SetSizer(column);
}

void COLPUWzdPage1a::InitPageState()
{
    // Back is turned off because the wizard starts here. NextPage sends even a back step from this
    // page to step 1.
    EnableBackButton(false);
}
