#pragma once

#include <optional>

#include <p11-kit/pkcs11.h>
#include <wx/thread.h>

#include "core/TokenState.h"
#include "shell/DialogRequests.h"

class CDialogDispatcher;
class CTokenMonitor;
class CTrevalo;
class wxEvtHandler;

// The worker that initialises or wipes the token in a slot. It asks the user for the label,
// PUK, new PIN and CA folder in the token initialisation dialog, initialises the token, sets
// the user PIN, stores the folder's CA certificates and, on a biometric token, opens the
// fingerprint enrolment. A wrong PUK brings the dialog back. It talks to the user only through
// the dialog dispatcher, and tells its owner when it ends (900). Detached: it deletes itself.
class CInitTokenThread : public wxThread {
public:
    CInitTokenThread(wxEvtHandler* owner, CTrevalo* application, CK_SLOT_ID slot);
    ~CInitTokenThread() override;

protected:
    ExitCode Entry() override;

private:
    void Run();
    // CKR_OK once the token is initialised; nothing when the user cancelled the dialog.
    std::optional<CK_RV> InitialiseInDialog(InitTokenAnswer& answer);
    InitTokenRequest BuildRequest(bool firstAttempt) const;
    CK_RV InitToken(const InitTokenAnswer& answer);
    CK_RV SetUserPin(const InitTokenAnswer& answer);
    CK_RV ImportCaCertificates(const InitTokenAnswer& answer);
    void Enrol(const InitTokenAnswer& answer);
    // Hides the busy text, refreshes the slot and shows the result.
    void ReportResult(CK_RV code);

    const CTokenState& Refresh();
    bool NeedsEnrolment(const InitTokenAnswer& answer) const;

    wxEvtHandler* m_owner;
    CTrevalo* m_application;
    CDialogDispatcher* m_dispatcher;
    CTokenMonitor* m_monitor;
    CK_SLOT_ID m_slot;
    CTokenState m_token;
    // Kept from the last record that had a token: a removed token still reads as the card
    // it was when its failure is reported.
    bool m_javaCard = false;
    // Whether the dialog asked to wipe the token rather than initialise it: the outcome says which.
    bool m_wipe = false;
};
