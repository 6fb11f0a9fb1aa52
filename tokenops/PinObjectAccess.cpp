/*
 * Finds one PIN object by its class and vendor kind through a PKCS #11 object search, and writes
 * the caller's single attribute to it.
 */
#include "tokenops/PinObjectAccess.h"

#include "core/VendorDefs.h"

CK_RV SetPinObjectAttribute(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_ULONG kind,
                            CK_ATTRIBUTE& attribute, bool& found)
{
    found = false;
    CK_ULONG pinClass = CKO_KV_PIN;
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &pinClass, sizeof pinClass}, {CKA_KV_PIN_KIND, &kind, sizeof kind}};
    CK_RV rv = functions->C_FindObjectsInit(session, search, 2);
    if (rv != CKR_OK)
        return rv;
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    // Only the first match is taken; any other objects of that kind are left alone.
    rv = functions->C_FindObjects(session, &object, 1, &count);
    // An empty result becomes an error, with found left false.
    if (rv == CKR_OK && count == 0)
        rv = CKR_FUNCTION_FAILED;
    if (rv == CKR_OK) {
        found = true;
        rv = functions->C_SetAttributeValue(session, object, &attribute, 1);
    }
    // Reached on every path after a successful init, so the search is always ended.
    functions->C_FindObjectsFinal(session);
    return rv;
}
