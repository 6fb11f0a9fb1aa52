/*
 * Step 2 shows two read-only boxes, one for the challenge and one for the serial number, which the
 * wizard fills before the page is seen. Each challenge setter also decides whether Next is
 * allowed, and only SetChallenge turns it on.
 */
#include "tokenops/OLPUWzdPage3.h"

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "tokenops/OLPUWzdContent.h"

namespace {

wxTextCtrl* CreateBox(wxWindow* panel)
{
    // Multiline and read-only at 250 x 75 pixels, in a bold fixed-width font so the grouped hex
    // digits line up.
    auto* box = new wxTextCtrl(panel, wxID_ANY, wxString(), wxDefaultPosition, wxSize(250, 75),
                               wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
    box->SetFont(wxFont(12, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    return box;
}

}  // namespace

COLPUWzdPage3::COLPUWzdPage3(wxWindow* parent)
    : CWizardDialog(this, parent, _("Step 2: Report the challenge"), LoadUnlockWizardBitmap(), _("&Next >"))
{
}

void COLPUWzdPage3::CreateControls(wxPanel* panel)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    AddHeading(panel, column, _("Step 2: Report the challenge"));
    AddParagraph(panel, column,
                 _("Please report the challenge specified below to your helpdesk. They will be able to provide you "
                   "with an unlocking code based on this challenge. Your helpdesk will inform you when to proceed "
                   "to the next step of this wizard."));
    AddParagraph(panel, column, _("Challenge:"));
    m_challenge = CreateBox(panel);
    column->Add(m_challenge, 0, wxEXPAND | wxALL, 5);
    AddParagraph(panel, column,
                 _("In addition to the challenge, your helpdesk may also ask you to specify the token serial number. "
                   "The serial number of your token is displayed in the box below:"));
    m_serialNumber = CreateBox(panel);
    column->Add(m_serialNumber, 0, wxEXPAND | wxALL, 5);
    AddHelpdeskLine(panel, column, _("You can contact your helpdesk at %s."));
    panel->SetSizer(column);
}

void COLPUWzdPage3::SetChallenge(const wxString& text)
{
    // ChangeValue sends no text event, so filling the box triggers no handler.
    m_challenge->ChangeValue(text);
    EnableForwardButton(true);
}

void COLPUWzdPage3::SetChallengeUnreadable()
{
    m_challenge->ChangeValue(_("The challenge could not be read from the token."));
    EnableForwardButton(false);
}

void COLPUWzdPage3::SetTokenGone()
{
    m_challenge->ChangeValue(_("The token has been removed."));
    // The serial box is cleared too, so no serial number from an earlier read stays on the page.
    m_serialNumber->ChangeValue(wxString());
    EnableForwardButton(false);
}

void COLPUWzdPage3::SetSerialNumber(const wxString& text)
{
    // Leaves the forward button as the challenge setter left it.
    m_serialNumber->ChangeValue(text);
}
