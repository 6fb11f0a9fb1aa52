/*
 * Runs the PUK-based PIN unlock, or a first PIN initialisation, on a worker thread. Each pass
 * re-reads the token, asks the dispatcher for the codes, logs in as security officer with the PUK
 * and calls C_InitPIN with the new PIN. A wrong PUK starts another pass, which shows the dialog
 * again as a later attempt. Every other end goes through ReportResult, which calls Done, except a
 * cancelled dialog, which calls Done itself.
 */
#include "tokenops/UnlockPINThread.h"

#include <wx/intl.h>

#include "core/ThreadEvent.h"
#include "core/TokenSession.h"
#include "core/Utf8Secret.h"
#include "core/VendorDefs.h"
#include "shell/MessageHelpers.h"
#include "tokenops/ChangePinSecrets.h"
#include "tokenops/PinOperationTexts.h"

namespace {

// Fills the change-PIN dialog's request from the token: the PIN length bounds, the PUK's low-count
// and final-try flags, and the mode, where unlock and initialise are always opposite.
ChangePinRequest MakeUnlockRequest(const CTokenState& state, bool initialise, bool firstAttempt)
{
    ChangePinRequest request;
    request.minLength = state.minPinLength;
    request.maxLength = state.maxPinLength;
    request.countLow = state.pukCountLow;
    request.finalTry = state.pukFinalTry;
    request.unlock = !initialise;
    request.initialise = initialise;
    request.firstAttempt = firstAttempt;
    request.tokenName = state.labelText;
    if (state.userPin) {
        // Policy mode is set only when the user PIN says a policy is present and a policy object
        // is actually held.
        request.policyMode = state.userPin->policyPresent && state.userPin->policy;
        request.policy = state.userPin->policy.get();
    }
    return request;
}

}  // namespace

CUnlockPINThread::CUnlockPINThread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot, bool initialise)
    : CTokenOperationThread(owner, application, slot), m_initialise(initialise)
{
}

wxThread::ExitCode CUnlockPINThread::Entry()
{
    return RunPasses([this](bool first) { return RunPass(first); });
}

CUnlockPINThread::Pass CUnlockPINThread::RunPass(bool firstAttempt)
{
    // Hides any busy box left by an earlier pass whose wrong PUK brought the worker back here.
    HideBusy();
    const std::optional<CTokenState> state = Refresh();
    if (!state) {
        ReportResult(CKR_TOKEN_NOT_PRESENT);
        return Pass::End;
    }
    // A locked token ends the operation at once with the PUK-locked message, without asking for
    // any codes.
    if (state->locked) {
        ReportResult(CKR_PIN_LOCKED);
        return Pass::End;
    }
    ChangePinRequest input = MakeUnlockRequest(*state, m_initialise, firstAttempt);
    ChangePinSecrets codes;
    DialogRequest request;
    request.input = &input;
    request.output = &codes;
    // SendRequest blocks until the dialog answers, and any answer but OK ends the worker without a
    // message.
    if (CThreadEvent::SendRequest(Dispatcher(), ID_DLG_CHANGE_PIN, request) != DIALOG_RESULT_OK) {
        Done();
        return Pass::End;
    }
    ShowBusy(m_initialise ? _("Initialising the PIN...") : _("Unlocking the PIN..."));
    CTokenSession session(Functions(), Slot(), CKF_RW_SESSION | CKF_SERIAL_SESSION);
    if (!session.IsOpen()) {
        ReportResult(session.GetOpenResult());
        return Pass::End;
    }
    const CUtf8Secret puk(codes.oldCode);
    CK_RV rv = Functions()->C_Login(session.GetHandle(), CKU_SO, puk.Data(), puk.Length());
    // The PUK was typed in the dialog, also on a token with a PIN pad: a wrong one is asked again.
    if (rv == CKR_PIN_INCORRECT)
        return Pass::Again;
    // Without the security officer's login there is nothing to initialise: the login's own
    // result is what went wrong.
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) {
        // Logout runs only after a login that succeeded or was already in place, and it comes
        // after InitPIN has its result.
        rv = InitialisePin(session.GetHandle(), codes.newCode);
        Functions()->C_Logout(session.GetHandle());
    }
    session.Close();
    ReportResult(rv);
    return Pass::End;
}

CK_RV CUnlockPINThread::InitialisePin(CK_SESSION_HANDLE session, const wxString& newPin) const
{
    const CUtf8Secret pin(newPin);
    return Functions()->C_InitPIN(session, pin.Data(), pin.Length());
}

void CUnlockPINThread::ReportResult(CK_RV code)
{
    HideBusy();
    Refresh();
    if (code == CKR_OK)
        ShowInformation(m_initialise ? _("Your PIN was successfully initialised!") : _("Your PIN was successfully unlocked!"));
    else if (code == CKR_PIN_LOCKED)
        ShowError(LockedText(KV_PIN_KIND_PUK) + ResultSuffix(code, true));
    else
        ShowError(PinOperationErrorText(code));
    Done();
}
