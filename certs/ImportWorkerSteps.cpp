#include "certs/ImportWorkerSteps.h"

#include "core/CryptokiLibrary.h"
#include "core/TokenMonitor.h"
#include "shell/DialogDispatcher.h"
#include "shell/DialogRequests.h"
#include "shell/Trevalo.h"

CK_RV LoginForImport(CTrevalo& application, CK_SLOT_ID slot, CK_SESSION_HANDLE session)
{
    for (bool firstAttempt = true;; firstAttempt = false) {
        const std::optional<CTokenState> state = application.GetTokenMonitor()->RefreshSlot(slot);
        if (!state)
            return CKR_TOKEN_NOT_PRESENT;
        if (state->locked)
            return CKR_PIN_LOCKED;
        const CK_RV rv = GetCryptokiLibrary()->LoginFromWorker(session, application.GetDialogDispatcher(), *state,
                                                               firstAttempt, CKU_USER);
        if (rv != CKR_PIN_INCORRECT)
            return rv;
    }
}

std::optional<CTokenState> EndImportWork(CTrevalo& application, CK_SLOT_ID slot)
{
    RequestBusyHide(application.GetDialogDispatcher());
    return application.GetTokenMonitor()->RefreshSlot(slot);
}

CImportLogout::~CImportLogout()
{
    GetCryptokiLibrary()->GetFunctionList()->C_Logout(m_session);
}
