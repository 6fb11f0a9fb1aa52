#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "tokenops/TokenObjectRecord.h"

// Lists the public or the private token objects of an open session: one C_FindObjects per
// object, its label and class read in one call.
class CEnumTokenObjectsThread {
public:
    // Lists the objects in the caller's own thread; CKR_FUNCTION_CANCELED when stop was set
    // before the list was whole.
    static CK_RV ListObjects(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, bool privateObjects,
                             std::vector<TokenObjectRecord>& records, const std::atomic<bool>* stop = nullptr);
};

// Runs one search on the caller's thread, which is not the GUI thread; records becomes what it
// found, also when it failed.
CK_RV SearchTokenObjects(CK_SESSION_HANDLE session, bool privateObjects, std::vector<TokenObjectRecord>& records);

// The same for the GUI thread: the search runs on a thread of its own (CallModuleOffGuiThread)
// while the GUI thread waits in the event loop, so the window is painted and a shut-down can end
// the wait. Nothing when one did, and no records: the search is never waited for then, since its
// module call may wait on something outside the program (a store another process holds); it
// stops before its next object, on its own, once that call has returned.
std::optional<CK_RV> SearchTokenObjectsInEventLoop(CK_SESSION_HANDLE session, bool privateObjects,
                                                   std::vector<TokenObjectRecord>& records);
