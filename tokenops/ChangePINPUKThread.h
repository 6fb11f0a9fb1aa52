#pragma once

#include "tokenops/TokenOperationThread.h"

class CUtf8Secret;
struct ChangePinRequest;

// The program's own results for a wrong code typed on a reader's PIN pad.
constexpr CK_RV PINPAD_WRONG_PIN = 0x8F00F000UL;
constexpr CK_RV PINPAD_WRONG_PUK = 0x8F00F001UL;

// Changes one PIN of the token in a slot: the user PIN (also a transport PIN, also on a PIN
// pad), the PUK or the signature PIN. Asks again after a wrong current code or a new code
// that the token's policy refuses.
class CChangePINPUKThread : public CTokenOperationThread {
public:
    // kind: 1 the PUK, 2 the user PIN, 20 the signature PIN.
    CChangePINPUKThread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot, int32_t kind);

protected:
    ExitCode Entry() override;

private:
    Pass RunPass(bool firstAttempt);
    ChangePinRequest MakeRequest(const CTokenState& state, bool firstAttempt) const;
    // The change itself in the open session; codes from the dialog unless the pad takes them.
    // deviceError receives the session's device error of a refused new code (the policy verdict).
    CK_RV Change(CK_SESSION_HANDLE session, bool onPinPad, const wxString& current, const wxString& replacement,
                 CK_ULONG& deviceError);
    CK_RV ChangePuk(CK_SESSION_HANDLE session, const wxString& current, const wxString& replacement,
                    CK_ULONG& deviceError);
    CK_RV SetPin(CK_SESSION_HANDLE session, const CUtf8Secret* current, const CUtf8Secret* replacement,
                 CK_ULONG& deviceError);
    CK_RV MarkPinObject(CK_SESSION_HANDLE session, CK_ULONG kind);
    // The token's explanation of a refused new code, or empty when it gave none.
    wxString PolicyVerdict(CK_ULONG deviceError, const CTokenState& state) const;
    void ReportResult(CK_RV code);
    wxString SuccessText() const;
    wxString ErrorText(CK_RV code) const;

    int32_t m_kind;
};
