#pragma once

#include <functional>
#include <memory>

#include <p11-kit/pkcs11.h>

// The session a caller takes: read/write, or, on a write-protected token, read-only rather than none.
enum class SessionAccess { ReadWrite, ReadWriteElseReadOnly };

// Opens a serial session on the slot; CKR_OK with the handle in session.
CK_RV OpenSlotSession(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, CK_SESSION_HANDLE& session,
                      SessionAccess access = SessionAccess::ReadWrite);

// The opening of a session as a call for another thread, made while the GUI thread answers. A
// wait cut short leaves the call to finish alone, so the handle is shared with it and read only
// once the call has answered CKR_OK.
class CSessionOpening {
public:
    CSessionOpening(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot, SessionAccess access = SessionAccess::ReadWrite);
    // An opening of the program's own making (by the token's serial): open answers as
    // OpenSlotSession does.
    CSessionOpening(CK_FUNCTION_LIST_PTR functions, std::function<CK_RV(CK_SESSION_HANDLE&)> open);

    // The call; it holds what it uses.
    std::function<CK_RV()> Call() const;
    // For the call's own thread, with its answer, once its wait was given up: closes the session
    // it opened, which nobody will use.
    std::function<void(CK_RV)> Undo() const;
    CK_SESSION_HANDLE Session() const { return *m_opened; }

private:
    CK_FUNCTION_LIST_PTR m_functions;
    std::function<CK_RV(CK_SESSION_HANDLE&)> m_open;
    std::shared_ptr<CK_SESSION_HANDLE> m_opened;
};
