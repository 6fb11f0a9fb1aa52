/*
 * Runs the user PIN timeout change on a worker thread in a fixed order. It opens a read-write
 * session, reads the current timeout for the dialog, logs the user in, writes the new value to the
 * user PIN object, closes the session and reports. A cancel in the dialog or at login ends through
 * Done without a message.
 */
#include "tokenops/ChgPinTimeoutThread.h"

#include <wx/intl.h>

#include "core/ThreadEvent.h"
#include "core/TokenSession.h"
#include "core/VendorDefs.h"
#include "shell/DialogRequests.h"
#include "shell/LoginHelpers.h"
#include "shell/MessageHelpers.h"
#include "tokenops/PinObjectAccess.h"
#include "tokenops/PinOperationTexts.h"

CChgPinTimeoutThread::CChgPinTimeoutThread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot)
    : CTokenOperationThread(owner, application, slot)
{
}

wxThread::ExitCode CChgPinTimeoutThread::Entry()
{
    CTokenSession session(Functions(), Slot(), CKF_RW_SESSION | CKF_SERIAL_SESSION);
    if (!session.IsOpen()) {
        ReportResult(session.GetOpenResult());
        return nullptr;
    }
    const std::optional<CTokenState> state = Refresh();
    PinTimeoutRequest input;
    // Falls back to -1, the dialog's no-timeout value, when the state or the user PIN record is
    // missing.
    input.currentTimeout = state && state->userPin ? state->userPin->timeout : -1;
    input.tokenLabel = state ? state->labelText : wxString();
    int32_t timeout = 0;
    DialogRequest request;
    request.input = &input;
    request.output = &timeout;
    if (CThreadEvent::SendRequest(Dispatcher(), ID_DLG_PIN_TIMEOUT, request) != DIALOG_RESULT_OK) {
        session.Close();
        Done();
        return nullptr;
    }
    // The login comes after the dialog, so the PIN is never asked for a change the user cancels.
    CK_RV rv = LogIn(session.GetHandle());
    if (rv == CKR_FUNCTION_CANCELED) {
        session.Close();
        Done();
        return nullptr;
    }
    if (rv == CKR_OK)
        rv = WriteTimeout(session.GetHandle(), timeout);
    // The value is on the token once the write succeeded; closing the session ends the login.
    session.Close();
    ReportResult(rv);
    return nullptr;
}

// Asks again only after a wrong PIN (on a PIN pad, one the token counted): any other answer ends
// the loop, so a token that keeps failing never keeps the user in it.
CK_RV CChgPinTimeoutThread::LogIn(CK_SESSION_HANDLE session)
{
    std::optional<CTokenState> before;
    CK_RV rv = CKR_OK;
    for (bool first = true;; first = false) {
        const std::optional<CTokenState> state = Refresh();
        // The state is read anew on each pass, so a lock caused by the last wrong PIN ends the
        // loop at once.
        if (state && state->state == TOKEN_STATE_LOCKED)
            return CKR_PIN_LOCKED;
        if (!state || !state->IsOperational())
            return CKR_TOKEN_NOT_PRESENT;
        // From the second pass on, IsLoginToBeRepeated compares the state before and after the
        // wrong PIN and may end the loop with CKR_PIN_INCORRECT.
        if (before && !IsLoginToBeRepeated(rv, *before, *state))
            return rv;
        rv = LoginFromWorker(session, Dispatcher(), *state, first, CKU_USER);
        // A session that is already logged in counts as a successful login.
        if (rv == CKR_USER_ALREADY_LOGGED_IN)
            return CKR_OK;
        if (rv != CKR_PIN_INCORRECT)
            return rv;
        before = state;
    }
}

CK_RV CChgPinTimeoutThread::WriteTimeout(CK_SESSION_HANDLE session, int32_t timeout)
{
    // Widened through long, so -1 becomes the all-ones CK_ULONG value rather than a small positive
    // number.
    CK_ULONG value = static_cast<CK_ULONG>(static_cast<long>(timeout));
    CK_ATTRIBUTE attribute {CKA_KV_PIN_TIMEOUT, &value, sizeof value};
    bool found = false;
    return SetPinObjectAttribute(Functions(), session, KV_PIN_KIND_USER, attribute, found);
}

void CChgPinTimeoutThread::ReportResult(CK_RV code)
{
    HideBusy();
    Refresh();
    if (code == CKR_OK)
        ShowInformation(_("Your PIN timeout was successfully changed!"));
    else
        ShowError(PinOperationErrorText(code));
    Done();
}
