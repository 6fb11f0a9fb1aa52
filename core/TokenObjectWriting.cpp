/*
 * Finds an object or creates it. The search template is tried first, and the create template only
 * when nothing matched; a failed search is returned without creating anything.
 */
#include "core/TokenObjectWriting.h"

#include "core/TokenObjectReading.h"

CK_RV FindOrCreateObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                         const std::vector<CTokenAttribute>& search, const std::vector<CTokenAttribute>& create,
                         CK_OBJECT_HANDLE& object, bool& created)
{
    created = false;
    bool found = false;
    CK_RV rv = SearchFirstObject(functions, session, search, object, found);
    if (rv != CKR_OK || found)
        return rv;

    std::vector<CK_ATTRIBUTE> entries = ToCkTemplate(create);
    CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
    // object keeps the caller's value when creation fails.
    rv = functions->C_CreateObject(session, entries.data(), entries.size(), &made);
    if (rv == CKR_OK) {
        object = made;
        created = true;
    }
    return rv;
}
