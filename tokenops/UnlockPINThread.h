#pragma once

#include "tokenops/TokenOperationThread.h"

// Sets a new user PIN with the PUK: unlocks a blocked PIN, or gives a token its first PIN.
// Asks again after a wrong PUK.
class CUnlockPINThread : public CTokenOperationThread {
public:
    CUnlockPINThread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot, bool initialise);

protected:
    ExitCode Entry() override;

private:
    Pass RunPass(bool firstAttempt);
    CK_RV InitialisePin(CK_SESSION_HANDLE session, const wxString& newPin) const;
    void ReportResult(CK_RV code);

    bool m_initialise;
};
