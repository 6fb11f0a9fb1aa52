#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/thread.h>

#include "tokenops/TokenObjectRecord.h"

// What one search hands back to the thread that waits for it.
struct TokenObjectSearch {
    std::vector<TokenObjectRecord> records;  // the worker only appends
    CK_RV result = CKR_OK;                   // the first call that failed; CKR_OK for a full list
    std::atomic<bool> done {false};          // set when the worker has finished with the search
    std::atomic<bool> stop {false};          // set by the waiter: the worker ends before the next object
};

// Lists the public or the private token objects of an open session: one C_FindObjects per
// object, its label and class read in one call. Joinable: the caller starts it, waits until
// search.done (the worker wakes the GUI thread's event loop when it sets it) and joins it.
class CEnumTokenObjectsThread : public wxThread {
public:
    CEnumTokenObjectsThread(CK_SESSION_HANDLE session, TokenObjectSearch& search, bool privateObjects);
    ~CEnumTokenObjectsThread() override = default;

    // Lists the objects in the caller's own thread; CKR_FUNCTION_CANCELED when stop was set
    // before the list was whole.
    static CK_RV ListObjects(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, bool privateObjects,
                             std::vector<TokenObjectRecord>& records, const std::atomic<bool>* stop = nullptr);

protected:
    ExitCode Entry() override;

private:
    CK_SESSION_HANDLE m_session;
    TokenObjectSearch& m_search;
    bool m_private;
};

// Runs one search in a CEnumTokenObjectsThread and waits for it; records becomes what it found,
// also when it failed. CKR_GENERAL_ERROR when the thread could not be started.
CK_RV SearchTokenObjects(CK_SESSION_HANDLE session, bool privateObjects, std::vector<TokenObjectRecord>& records);

// The same for the GUI thread, which waits in the event loop meanwhile: the window is painted
// and a shut-down can end the wait. Nothing when one did: the worker then stops before its next
// object, and the records found so far are handed back.
std::optional<CK_RV> SearchTokenObjectsInEventLoop(CK_SESSION_HANDLE session, bool privateObjects,
                                                   std::vector<TokenObjectRecord>& records);
