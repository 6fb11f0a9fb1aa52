#pragma once

#include <optional>

#include <p11-kit/pkcs11.h>

#include "core/TokenState.h"

class CTrevalo;

// The steps that the certificate and digital ID import workers share. Both run on their own
// thread and reach the user through the application's dialog dispatcher.

// Logs the user in to the session: the slot's record is re-read before every try, a token
// whose PIN is locked gives CKR_PIN_LOCKED without a prompt, and a wrong PIN is asked for
// again. CKR_FUNCTION_CANCELED when the user gave up, otherwise the module's answer.
CK_RV LoginForImport(CTrevalo& application, CK_SLOT_ID slot, CK_SESSION_HANDLE session);

// The start of every report: the busy box goes (also when none was shown) and the slot is
// re-read, which tells the windows how the token stands now. The fresh record, none when
// the slot is gone.
std::optional<CTokenState> EndImportWork(CTrevalo& application, CK_SLOT_ID slot);

// Logs out of a session on every path once the login has succeeded.
class CImportLogout {
public:
    explicit CImportLogout(CK_SESSION_HANDLE session) : m_session(session) {}
    ~CImportLogout();
    CImportLogout(const CImportLogout&) = delete;
    CImportLogout& operator=(const CImportLogout&) = delete;

private:
    CK_SESSION_HANDLE m_session;
};
