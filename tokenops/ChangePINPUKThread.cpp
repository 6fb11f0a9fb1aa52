/*
 * Runs a change of the user PIN, the PUK or the signature PIN on the worker thread, one pass at a
 * time. Each pass refreshes the token state and, unless the user PIN is typed on a PIN pad, asks
 * the dialog for the old and new codes through a request to the dispatcher. It then opens a
 * read-write session and calls Change, which takes the pad path, the PUK path under the security
 * officer's login, or marks a PIN object and calls C_SetPIN. A wrong code typed in the dialog, or
 * a new code the token's policy explains, gives Pass::Again; every other outcome ends in
 * ReportResult or Done.
 */
#include "tokenops/ChangePINPUKThread.h"

#include <wx/intl.h>

#include "core/ThreadEvent.h"
#include "core/TokenSession.h"
#include "core/Utf8Secret.h"
#include "core/VendorDefs.h"
#include "shell/DialogRequests.h"
#include "shell/MessageHelpers.h"
#include "tokenops/ChangePinSecrets.h"
#include "tokenops/PinObjectAccess.h"
#include "tokenops/PinOperationTexts.h"

namespace {

// Maps the kind to the matching optional PIN record in the state; any other kind gives nullptr, so
// callers check the pointer before the optional inside it.
const std::optional<CPinInfo>* PinOfKind(const CTokenState& state, int32_t kind)
{
    switch (kind) {
    case KV_PIN_KIND_PUK:
        return &state.puk;
    case KV_PIN_KIND_USER:
        return &state.userPin;
    case KV_PIN_KIND_SIGNATURE:
        return &state.signaturePin;
    default:
        return nullptr;
    }
}

}  // namespace

CChangePINPUKThread::CChangePINPUKThread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot, int32_t kind)
    : CTokenOperationThread(owner, application, slot), m_kind(kind)
{
}

wxThread::ExitCode CChangePINPUKThread::Entry()
{
    // RunPass answers each pass with End or Again, and the flag from RunPasses tells MakeRequest
    // whether this is the first attempt.
    return RunPasses([this](bool first) { return RunPass(first); });
}

ChangePinRequest CChangePINPUKThread::MakeRequest(const CTokenState& state, bool firstAttempt) const
{
    ChangePinRequest request;
    request.firstAttempt = firstAttempt;
    request.tokenName = state.labelText;
    request.changePuk = m_kind == static_cast<int32_t>(KV_PIN_KIND_PUK);
    request.signature = m_kind == static_cast<int32_t>(KV_PIN_KIND_SIGNATURE);
    const std::optional<CPinInfo>* pin = PinOfKind(state, m_kind);
    // An unknown kind gets only the 255 upper bound, with no minimum, flags or transport setting.
    if (!pin) {
        request.maxLength = 255;
        return request;
    }
    // A PIN the token did not describe gets the token's limits and no flags.
    const bool substitute = !*pin || m_kind != static_cast<int32_t>(KV_PIN_KIND_SIGNATURE);
    const int minLength = *pin ? (*pin)->minLength : 0;
    const int maxLength = *pin ? (*pin)->maxLength : 0;
    request.minLength = minLength || !substitute ? minLength : state.minPinLength;
    request.maxLength = maxLength || !substitute ? maxLength : state.maxPinLength;
    // The user PIN's transport state comes from the token even when its own record is missing; the
    // signature PIN's comes from its record further down.
    if (m_kind == static_cast<int32_t>(KV_PIN_KIND_USER))
        request.transport = state.transportPin;
    // Without a record, the count flags and the policy stay at their defaults.
    if (!*pin)
        return request;
    request.countLow = (*pin)->countLow;
    request.finalTry = (*pin)->finalTry;
    if (m_kind == static_cast<int32_t>(KV_PIN_KIND_SIGNATURE))
        request.transport = (*pin)->transport;
    // Policy mode needs both the present flag and a policy object; the request only points at the
    // policy, which stays owned by the state record.
    request.policyMode = (*pin)->policyPresent && (*pin)->policy;
    request.policy = (*pin)->policy.get();
    return request;
}

CChangePINPUKThread::Pass CChangePINPUKThread::RunPass(bool firstAttempt)
{
    HideBusy();
    const std::optional<CTokenState> state = Refresh();
    if (!state) {
        ReportResult(CKR_TOKEN_NOT_PRESENT);
        return Pass::End;
    }
    // Codes go on the pad when the token reports a protected authentication path and either the
    // user PIN's details were not read or they say the PIN is entered on the pad.
    const bool onPinPad = state->protectedAuthPath && (!state->userPinInfoRead || state->userPinOnPinPad);
    // A locked token is reported before any dialog or session, so no code is asked for.
    if (state->locked) {
        ReportResult(CKR_PIN_LOCKED);
        return Pass::End;
    }
    // The user PIN on a PIN pad is typed there; every other code in the dialog.
    const bool padTakesCodes = m_kind == static_cast<int32_t>(KV_PIN_KIND_USER) && onPinPad;
    ChangePinSecrets codes;
    if (!padTakesCodes) {
        ChangePinRequest input = MakeRequest(*state, firstAttempt);
        DialogRequest request;
        request.input = &input;
        request.output = &codes;
        // Any answer but OK ends the pass quietly through Done, without a result message.
        if (CThreadEvent::SendRequest(Dispatcher(), ID_DLG_CHANGE_PIN, request) != DIALOG_RESULT_OK) {
            Done();
            return Pass::End;
        }
    }
    ShowBusy(ChangingText(m_kind));
    // The session opens only after the dialog, so none is open while the user types.
    CTokenSession session(Functions(), Slot(), CKF_RW_SESSION | CKF_SERIAL_SESSION);
    if (!session.IsOpen()) {
        ReportResult(session.GetOpenResult());
        return Pass::End;
    }
    // Stays 0 unless SetPin reads a device error for CKR_PIN_INVALID.
    CK_ULONG deviceError = 0;
    const CK_RV rv = Change(session.GetHandle(), padTakesCodes, codes.oldCode, codes.newCode, deviceError);
    if (rv == CKR_PIN_INCORRECT) {
        // Closed before asking again, so the next pass opens a fresh session.
        session.Close();
        // Only a code typed on the pad is a PIN-pad error; one typed in the dialog is asked again.
        if (padTakesCodes) {
            ReportResult(PINPAD_WRONG_PIN);
            return Pass::End;
        }
        return Pass::Again;
    }
    // A cancelled change ends without an error message.
    if (rv == CKR_FUNCTION_CANCELED) {
        session.Close();
        HideBusy();
        Done();
        return Pass::End;
    }
    if (rv == CKR_PIN_INVALID) {
        // A refusal that the token's policy explains is shown and asked again; one without an
        // explanation falls through to ReportResult as an error.
        const wxString verdict = PolicyVerdict(deviceError, *state);
        if (!verdict.empty()) {
            session.Close();
            HideBusy();
            ShowError(verdict);
            return Pass::Again;
        }
    }
    // Once the token took the new code the change is done, whatever closing the session says.
    session.Close();
    ReportResult(rv);
    return Pass::End;
}

CK_RV CChangePINPUKThread::Change(CK_SESSION_HANDLE session, bool onPinPad, const wxString& current,
                                  const wxString& replacement, CK_ULONG& deviceError)
{
    if (onPinPad) {
        ShowBusy(_("Please enter the current PIN followed by the new PIN on the secure PIN pad"));
        // Null codes with zero lengths leave both codes to the reader's pad.
        const CK_RV rv = SetPin(session, nullptr, nullptr, deviceError);
        ShowBusy(_("Working..."));
        return rv;
    }
    if (m_kind == static_cast<int32_t>(KV_PIN_KIND_PUK))
        return ChangePuk(session, current, replacement, deviceError);
    // A user or signature PIN object is selected first; when no object of that kind is found,
    // MarkPinObject gives CKR_FUNCTION_FAILED and C_SetPIN is never called.
    const CK_RV marked = MarkPinObject(session, static_cast<CK_ULONG>(m_kind));
    if (marked != CKR_OK)
        return marked;
    // The codes become UTF-8 secrets only after the marking succeeded.
    const CUtf8Secret oldCode(current);
    const CUtf8Secret newCode(replacement);
    return SetPin(session, &oldCode, &newCode, deviceError);
}

// The verdict is read at once: a module may clear it with the next call on the session (a logout).
CK_RV CChangePINPUKThread::SetPin(CK_SESSION_HANDLE session, const CUtf8Secret* current,
                                  const CUtf8Secret* replacement, CK_ULONG& deviceError)
{
    const CK_RV rv = Functions()->C_SetPIN(session, current ? current->Data() : nullptr, current ? current->Length() : 0,
                                           replacement ? replacement->Data() : nullptr,
                                           replacement ? replacement->Length() : 0);
    CK_SESSION_INFO info {};
    // Session info is read only for CKR_PIN_INVALID, and only a successful read writes
    // deviceError; otherwise the caller's value is kept.
    if (rv == CKR_PIN_INVALID && Functions()->C_GetSessionInfo(session, &info) == CKR_OK)
        deviceError = info.ulDeviceError;
    return rv;
}

// C_SetPIN changes the PUK only under the security officer's login: outside it, it would
// change the user PIN. So the login comes even when the marking failed, and nothing is
// changed unless the login succeeded.
CK_RV CChangePINPUKThread::ChangePuk(CK_SESSION_HANDLE session, const wxString& current, const wxString& replacement,
                                     CK_ULONG& deviceError)
{
    MarkPinObject(session, KV_PIN_KIND_PUK);
    const CUtf8Secret oldCode(current);
    const CUtf8Secret newCode(replacement);
    // The current PUK serves both as the login code and as the old code passed to C_SetPIN.
    const CK_RV login = Functions()->C_Login(session, CKU_SO, oldCode.Data(), oldCode.Length());
    if (login != CKR_OK)
        return login;
    const CK_RV rv = SetPin(session, &oldCode, &newCode, deviceError);
    // A failed logout is tried once more, and neither logout changes the result of the change.
    if (Functions()->C_Logout(session) != CKR_OK)
        Functions()->C_Logout(session);
    return rv;
}

CK_RV CChangePINPUKThread::MarkPinObject(CK_SESSION_HANDLE session, CK_ULONG kind)
{
    CK_BBOOL selected = CK_TRUE;
    CK_ATTRIBUTE mark {CKA_KV_PIN_SELECT, &selected, sizeof selected};
    bool found = false;
    const CK_RV rv = SetPinObjectAttribute(Functions(), session, kind, mark, found);
    // A call that found no PIN object of the kind counts as failed, even when the setter returned
    // CKR_OK.
    return found ? rv : CKR_FUNCTION_FAILED;
}

wxString CChangePINPUKThread::PolicyVerdict(CK_ULONG deviceError, const CTokenState& state) const
{
    // Only a device error whose second lowest byte is 0x64 carries a verdict. Example: 0x6402
    // gives (0x6402 >> 8) & 0xFF = 0x64, and its low 16 bits, 0x6402, go to the policy's
    // explanation.
    if (((deviceError >> 8) & 0xFF) != 0x64)
        return wxString();
    wxString text = _("Pin not compliant with the Policy present on the token:\n");
    const std::optional<CPinInfo>* pin = PinOfKind(state, m_kind);
    // Without a policy for the kind, the heading line alone is the verdict; it is still non-empty,
    // so the code is still asked again.
    if (pin && *pin && (*pin)->policy)
        text += (*pin)->policy->ExplainPinPolicyStatus(static_cast<uint32_t>(deviceError & 0xFFFF));
    return text;
}

void CChangePINPUKThread::ReportResult(CK_RV code)
{
    HideBusy();
    // The token state is read again before any message, whatever the result.
    Refresh();
    if (code == CKR_OK)
        ShowInformation(SuccessText());
    else if (code != CKR_FUNCTION_CANCELED)
        ShowError(ErrorText(code));
    Done();
}

wxString CChangePINPUKThread::SuccessText() const
{
    switch (m_kind) {
    case KV_PIN_KIND_PUK:
        return _("Your PUK was successfully changed!");
    case KV_PIN_KIND_USER:
        return _("Your PIN was successfully changed!");
    case KV_PIN_KIND_SIGNATURE:
        return _("Your Signature PIN was successfully changed!");
    default:
        // An unknown kind is shown in hex: kind 5 appears as 0x5.
        return wxString::Format(_("Your Unknown PIN (0x%X) was successfully changed!"), static_cast<unsigned>(m_kind));
    }
}

wxString CChangePINPUKThread::ErrorText(CK_RV code) const
{
    // A locked PIN gets the kind's own locked text plus the result suffix; every other code gets
    // the shared error text.
    if (code == CKR_PIN_LOCKED)
        return LockedText(m_kind) + ResultSuffix(code, true);
    return PinOperationErrorText(code);
}
