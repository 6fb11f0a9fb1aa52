#pragma once

#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/thread.h>

#include "tokenops/TokenObjectRecord.h"

// What one search hands back to the thread that waits for it.
struct TokenObjectSearch {
    std::vector<TokenObjectRecord> records;  // the worker only appends
    CK_RV result = CKR_OK;                   // the first call that failed; CKR_OK for a full list
    bool done = false;                       // set under the mutex when the worker has finished
};

// Lists the public or the private token objects of an open session: one C_FindObjects per
// object, its label and class read in one call. Joinable: the caller joins it once done. The
// caller locks the mutex, starts the thread and waits on the condition until search.done;
// the worker takes the mutex first, so its final signal cannot be lost.
class CEnumTokenObjectsThread : public wxThread {
public:
    CEnumTokenObjectsThread(CK_SESSION_HANDLE session, TokenObjectSearch& search, bool privateObjects, wxMutex& mutex,
                            wxCondition& condition);
    ~CEnumTokenObjectsThread() override = default;

    // Lists the objects in the caller's own thread.
    static CK_RV ListObjects(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, bool privateObjects,
                             std::vector<TokenObjectRecord>& records);

protected:
    ExitCode Entry() override;

private:
    CK_SESSION_HANDLE m_session;
    TokenObjectSearch& m_search;
    bool m_private;
    wxMutex& m_mutex;
    wxCondition& m_condition;
};

// Runs one search in a CEnumTokenObjectsThread and waits for it; the records found so far
// even when it failed. CKR_GENERAL_ERROR when the thread could not be started.
CK_RV SearchTokenObjects(CK_SESSION_HANDLE session, bool privateObjects, std::vector<TokenObjectRecord>& records);
