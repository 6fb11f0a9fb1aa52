#include "core/SessionOpening.h"

CK_RV OpenSlotSession(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, CK_SESSION_HANDLE& session,
                      SessionAccess access)
{
    const CK_RV rv = functions->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    if (rv == CKR_TOKEN_WRITE_PROTECTED && access == SessionAccess::ReadWriteElseReadOnly)
        return functions->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
    return rv;
}

CSessionOpening::CSessionOpening(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, SessionAccess access)
    : m_functions(functions), m_slot(slot), m_access(access),
      m_opened(std::make_shared<CK_SESSION_HANDLE>(CK_INVALID_HANDLE))
{
}

std::function<CK_RV()> CSessionOpening::Call() const
{
    return [functions = m_functions, slot = m_slot, access = m_access, opened = m_opened] {
        return OpenSlotSession(functions, slot, *opened, access);
    };
}
