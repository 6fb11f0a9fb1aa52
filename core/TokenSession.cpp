/*
 * Holds one PKCS #11 session for a scope. The constructor opens it with CKF_SERIAL_SESSION always
 * added, and Close or the destructor closes it, whichever runs first.
 */
#include "core/TokenSession.h"

CTokenSession::CTokenSession(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, CK_FLAGS flags)
    : m_functions(functions)
{
    if (!m_functions)
        return;
    m_result = m_functions->C_OpenSession(slot, flags | CKF_SERIAL_SESSION, nullptr, nullptr, &m_session);
    m_open = m_result == CKR_OK;
}

CTokenSession::~CTokenSession()
{
    if (m_open)
        m_functions->C_CloseSession(m_session);
}

CK_RV CTokenSession::Close()
{
    if (!m_open)
        return CKR_OK;
    m_open = false;
    return m_functions->C_CloseSession(m_session);
}
