#pragma once

#include "tokenops/TokenOperationThread.h"

// Sets the user PIN's timeout: asks for the new value, logs the user in and writes it on the
// user PIN object.
class CChgPinTimeoutThread : public CTokenOperationThread {
public:
    CChgPinTimeoutThread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot);

protected:
    ExitCode Entry() override;

private:
    // CKR_OK once logged in; CKR_FUNCTION_CANCELED, the PIN locked or the token gone otherwise.
    CK_RV LogIn(CK_SESSION_HANDLE session);
    CK_RV WriteTimeout(CK_SESSION_HANDLE session, int32_t timeout);
    void ReportResult(CK_RV code);
};
