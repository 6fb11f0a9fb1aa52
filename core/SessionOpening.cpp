/*
 * Opens a session on a slot, read/write first, and wraps an opening as a call another thread can
 * run; the handle it writes is shared, so the opening can still be undone afterwards.
 */
#include "core/SessionOpening.h"

#include <utility>

CK_RV OpenSlotSession(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, CK_SESSION_HANDLE& session,
                      SessionAccess access)
{
    const CK_RV rv = functions->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    // Only a write-protected token with ReadWriteElseReadOnly gets a second, read-only try; any
    // other failure is returned as it is.
    if (rv == CKR_TOKEN_WRITE_PROTECTED && access == SessionAccess::ReadWriteElseReadOnly)
        return functions->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
    return rv;
}

CSessionOpening::CSessionOpening(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, SessionAccess access)
    : CSessionOpening(functions, [functions, slot, access](CK_SESSION_HANDLE& session) {
          return OpenSlotSession(functions, slot, session, access);
      })
{
}

CSessionOpening::CSessionOpening(CK_FUNCTION_LIST_PTR functions, std::function<CK_RV(CK_SESSION_HANDLE&)> open)
    : m_functions(functions), m_open(std::move(open)), m_opened(std::make_shared<CK_SESSION_HANDLE>(CK_INVALID_HANDLE))
{
}

std::function<CK_RV()> CSessionOpening::Call() const
{
    // Copies of the opener and the shared handle, so the call still works once this object is
    // gone.
    return [open = m_open, opened = m_opened] { return open(*opened); };
}

std::function<void(CK_RV)> CSessionOpening::Undo() const
{
    return [functions = m_functions, opened = m_opened](CK_RV rv) {
        if (rv == CKR_OK)
            functions->C_CloseSession(*opened);
    };
}
