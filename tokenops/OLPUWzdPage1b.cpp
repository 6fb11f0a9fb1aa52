/*
 * The page shown instead of the welcome page when the unlock cannot go ahead: an error heading,
 * the explanation and the helpdesk line, with Finish as the only way on.
 */
#include "tokenops/OLPUWzdPage1b.h"

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "tokenops/OLPUWzdContent.h"

COLPUWzdPage1b::COLPUWzdPage1b(wxWindow* parent)
    : CWizardDialog(this, parent, _("Off-line PIN unlock wizard"), LoadUnlockWizardBitmap(), _("&Finish"))
{
}

void COLPUWzdPage1b::CreateControls(wxPanel* panel)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    AddIconHeading(panel, column, wxART_ERROR, _("Off-line PIN unlock not possible"));
    AddParagraph(panel, column,
                 _("Off-line PIN unlock of your token is not possible. Too many previous attempts have failed. "
                   "Please contact your helpdesk for assistance."));
    AddHelpdeskLine(panel, column, _("You can contact your helpdesk at %s."));
    panel->SetSizer(column);
}

void COLPUWzdPage1b::InitPageState()
{
    // Only Finish is offered, since NextPage ends the wizard from this page.
    OfferOnlyFinish();
}
