/*
 * Wraps an import write in session, login and clean-up steps: WriteInLoggedInSession opens the
 * session, LoginForImport runs the PIN tries, CImportLogout ties the logout to scope, and
 * EndImportWork ends the busy state afterwards.
 */
#include "certs/ImportWorkerSteps.h"

#include "core/CryptokiLibrary.h"
#include "core/TokenMonitor.h"
#include "core/TokenSession.h"
#include "shell/DialogDispatcher.h"
#include "shell/DialogRequests.h"
#include "shell/LoginHelpers.h"
#include "shell/Trevalo.h"

namespace {

// One PIN prompt per pass. Any code but CKR_PIN_INCORRECT, CKR_OK and a cancel included, returns
// at once; after a wrong PIN the slot is re-read and IsLoginToBeRepeated compares it with the
// state of the failed try, and a no returns CKR_PIN_INCORRECT.
CK_RV LoginForImport(CTrevalo& application, CK_SLOT_ID slot, CK_SESSION_HANDLE session)
{
    std::optional<CTokenState> before;
    CK_RV rv = CKR_OK;
    for (bool firstAttempt = true;; firstAttempt = false) {
        const std::optional<CTokenState> state = application.GetTokenMonitor()->RefreshSlot(slot);
        // A token removed or locked between tries stops the loop before another prompt.
        if (!state)
            return CKR_TOKEN_NOT_PRESENT;
        if (state->locked)
            return CKR_PIN_LOCKED;
        // before is empty on the first pass, so this check applies only after a wrong PIN.
        if (before && !IsLoginToBeRepeated(rv, *before, *state))
            return rv;
        rv = LoginFromWorker(session, application.GetDialogDispatcher(), *state, firstAttempt, CKU_USER);
        if (rv != CKR_PIN_INCORRECT)
            return rv;
        before = state;
    }
}

// Logs out of a session on every path once the login has succeeded.
class CImportLogout {
public:
    explicit CImportLogout(CK_SESSION_HANDLE session) : m_session(session) {}
    // The logout's own result is ignored.
    ~CImportLogout() { GetCryptokiLibrary()->GetFunctionList()->C_Logout(m_session); }
    CImportLogout(const CImportLogout&) = delete;
    CImportLogout& operator=(const CImportLogout&) = delete;

private:
    CK_SESSION_HANDLE m_session;
};

}  // namespace

std::optional<CK_RV> WriteInLoggedInSession(CTrevalo& application, CK_SLOT_ID slot, const wxString& busyText,
                                            const std::function<CK_RV(CK_SESSION_HANDLE)>& write)
{
    const CTokenSession session(GetCryptokiLibrary()->GetFunctionList(), slot, CKF_SERIAL_SESSION | CKF_RW_SESSION);
    if (!session.IsOpen())
        return session.GetOpenResult();
    const CK_RV login = LoginForImport(application, slot, session.GetHandle());
    if (login == CKR_FUNCTION_CANCELED)
        return std::nullopt;
    if (login != CKR_OK)
        return login;
    // Built only after a successful login, so a failed login is never followed by a logout, and
    // destroyed after write returns, so the logout follows the write.
    const CImportLogout logout(session.GetHandle());
    // Requested only after the login, so any PIN prompt comes before the busy box.
    RequestBusyShow(application.GetDialogDispatcher(), busyText);
    return write(session.GetHandle());
}

std::optional<CTokenState> EndImportWork(CTrevalo& application, CK_SLOT_ID slot)
{
    RequestBusyHide(application.GetDialogDispatcher());
    return application.GetTokenMonitor()->RefreshSlot(slot);
}
