#pragma once

#include <p11-kit/pkcs11.h>

// A PKCS #11 session that is closed on every path out of the code that opened it.
class CTokenSession {
public:
    // Opens a serial session on the slot; read-only unless flags add CKF_RW_SESSION.
    CTokenSession(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, CK_FLAGS flags = CKF_SERIAL_SESSION);
    ~CTokenSession();
    CTokenSession(const CTokenSession&) = delete;
    CTokenSession& operator=(const CTokenSession&) = delete;

    bool IsOpen() const { return m_open; }
    CK_RV GetOpenResult() const { return m_result; }
    CK_SESSION_HANDLE GetHandle() const { return m_session; }
    // Closes the session now; C_CloseSession's result (CKR_OK when it was not open).
    CK_RV Close();

private:
    CK_FUNCTION_LIST_PTR m_functions;
    CK_SESSION_HANDLE m_session = CK_INVALID_HANDLE;
    CK_RV m_result = CKR_GENERAL_ERROR;
    bool m_open = false;
};
