#pragma once

#include <functional>
#include <optional>

#include <p11-kit/pkcs11.h>
#include <wx/dialog.h>

#include "shell/EventLoopWait.h"

class CSecureTextControl;
class CTrevalo;
class wxButton;
class wxStaticBitmap;
class wxTextCtrl;

// End code of the enrolment dialog after a wrong PUK: its opener builds it again.
constexpr int ID_ENROL_AGAIN = 1402;
constexpr int ID_ENROL_ENROLL = 1400;
constexpr int ID_ENROL_VERIFY = 1401;

// Keeps a secret field within its maximum length: text beyond it is replaced by the last
// accepted text. Whether what the field now holds reaches the minimum; that text becomes
// the last accepted one.
bool CheckPukLength(CSecureTextControl* field, wxString& lastAccepted, unsigned minimum, unsigned maximum);

// "Enrol Biometric(s)": enrols a biometric token's fingers with the PUK and lets the user
// check them. The token's module captures the fingers itself; the dialog calls it directly.
class CEnrollFingerprintDialog : public wxDialog {
public:
    CEnrollFingerprintDialog(wxWindow* parent, CTrevalo* application, const wxString& tokenLabel, const wxString& puk,
                             CK_SLOT_ID slot, bool pukCountLow, bool pukFinalTry, bool userPinNotInitialised,
                             bool pukGiven, bool firstAttempt);
    ~CEnrollFingerprintDialog() override;

private:
    // How far a call into the token got: the session's opening, the login, or to its end.
    struct TokenCall {
        enum Step { Open, Login, Done } step = Open;
        CK_RV rv = CKR_GENERAL_ERROR;
    };

    void CreateControls(const wxString& tokenLabel, bool pukCountLow, bool pukFinalTry, bool userPinNotInitialised,
                        bool firstAttempt);
    void ShowLengthIcons();
    void AfterSuccess();
    // Where the keys go when the control that had them is disabled: the check of the fingers,
    // or else Close.
    wxWindow& NextForKeys() const;
    void OnPukChanged(wxCommandEvent& event);
    void OnPukEnter(wxCommandEvent& event);
    void OnEnroll(wxCommandEvent& event);
    void OnVerify(wxCommandEvent& event);
    // Runs the call in a read/write session of its own, off the GUI thread under a busy box with
    // the text; nothing when a shut-down ended the wait, which it never does for a write.
    std::optional<TokenCall> CallToken(const wxString& text, ModuleCallKind kind,
                                       std::function<TokenCall(CK_SESSION_HANDLE)> call);

    CTrevalo* m_application;
    CK_SLOT_ID m_slot;
    unsigned m_minPukLength = 4;
    unsigned m_maxPukLength = 8;
    bool m_pukLongEnough;
    wxString m_lastAccepted;
    CSecureTextControl* m_puk = nullptr;
    wxStaticBitmap* m_minIcon = nullptr;
    wxStaticBitmap* m_maxIcon = nullptr;
    wxButton* m_enroll = nullptr;
    wxButton* m_verify = nullptr;
    wxButton* m_close = nullptr;

    wxDECLARE_EVENT_TABLE();
};
