/*
 * Builds the last page of the off-line PIN unlock wizard after a successful unlock: an information
 * heading, a paragraph saying the token now takes the new PIN, and a line pointing to Finish, the
 * only button offered.
 */
#include "tokenops/OLPUWzdPage5a.h"

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "tokenops/OLPUWzdContent.h"

COLPUWzdPage5a::COLPUWzdPage5a(wxWindow* parent)
    : CWizardDialog(this, parent, _("PIN unlock successful"), LoadUnlockWizardBitmap(), _("&Finish"))
{
}

void COLPUWzdPage5a::CreateControls(wxPanel* panel)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    AddIconHeading(panel, column, wxART_INFORMATION, _("PIN unlock successful!"));
    AddParagraph(panel, column,
                 _("Off-line PIN unlock was successful! You can now access your token using the newly set PIN "
                   "code."));
    AddParagraph(panel, column, _("Press Finish to end the wizard."));
    panel->SetSizer(column);
}

void COLPUWzdPage5a::InitPageState()
{
    OfferOnlyFinish();
}
