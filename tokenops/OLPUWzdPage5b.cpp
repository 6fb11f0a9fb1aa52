/*
 * Builds the page shown after a failed off-line unlock. Both failure texts go into the same
 * column, and only one is visible at a time, so SetPinRefused can switch between them without
 * rebuilding the page. SetTriesRemaining rewrites the tries line from the count passed in. Both
 * setters use controls made here, so CreateControls must run before either is called.
 */
#include "tokenops/OLPUWzdPage5b.h"

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "shell/TextPanel.h"
#include "tokenops/OLPUWzdContent.h"

COLPUWzdPage5b::COLPUWzdPage5b(wxWindow* parent)
    : CWizardDialog(this, parent, _("Off-line PIN unlock wizard"), LoadUnlockWizardBitmap(), _("&Finish"))
{
}

void COLPUWzdPage5b::CreateControls(wxPanel* panel)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    AddIconHeading(panel, column, wxART_ERROR, _("Off-line PIN unlock failed!"));
    m_responseRefused = new CTextPanel(panel,
                                       _("Off-line PIN unlock of your token failed! The response to the presented "
                                         "challenge was incorrect!"),
                                       65, wxFONTWEIGHT_NORMAL);
    m_pinRefused = new CTextPanel(panel,
                                  _("Off-line PIN unlock of your token failed! The response was accepted, but the "
                                    "token did not take the new PIN."),
                                  65, wxFONTWEIGHT_NORMAL);
    column->Add(m_responseRefused, 0, wxEXPAND | wxALL, 5);
    column->Add(m_pinRefused, 0, wxEXPAND | wxALL, 5);
    // The refused-response text is the one shown by default; SetPinRefused(true) swaps the two
    // texts.
    m_pinRefused->Hide();
    AddIconHeading(panel, column, wxART_WARNING, _("Repeated unlock failures may permanently lock your token!"), 28);
    // SetTriesRemaining later rewrites this label with the same format string.
    m_tries = new wxStaticText(panel, wxID_ANY, wxString::Format(_("You have %d tries remaining."), 200));
    column->Add(m_tries, 0, wxEXPAND | wxALL, 5);
    AddHelpdeskLine(panel, column, _("For more information, you can contact your helpdesk at %s."));
    panel->SetSizer(column);
}

void COLPUWzdPage5b::InitPageState()
{
    OfferOnlyFinish();
}

void COLPUWzdPage5b::SetTriesRemaining(CK_ULONG count)
{
    // The count is cast to int to match the %d in the format.
    m_tries->SetLabel(wxString::Format(_("You have %d tries remaining."), static_cast<int>(count)));
}

void COLPUWzdPage5b::SetPinRefused(bool refused)
{
    m_responseRefused->Show(!refused);
    m_pinRefused->Show(refused);
    // Re-running the layout lets the visible text take the space of the hidden one.
    Layout();
}
