#pragma once

#include "shell/WizardDialog.h"

class wxTextCtrl;

// The off-line PIN unlock wizard, step 2: the challenge and the token's serial number that the
// user reads out to the helpdesk.
class COLPUWzdPage3 : public CWizardDialog {
public:
    explicit COLPUWzdPage3(wxWindow* parent);

    void CreateControls(wxPanel* panel) override;

    // The challenge as read from the token; the user may go on.
    void SetChallenge(const wxString& text);
    // No challenge could be read: the box says so, and the user cannot go on, since any
    // response typed then would only cost a try.
    void SetChallengeUnreadable();
    // The token has left its reader: there is neither a challenge nor a serial number to report.
    void SetTokenGone();
    void SetSerialNumber(const wxString& text);

private:
    wxTextCtrl* m_challenge = nullptr;
    wxTextCtrl* m_serialNumber = nullptr;
};
