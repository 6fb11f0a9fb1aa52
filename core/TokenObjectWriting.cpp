#include "core/TokenObjectWriting.h"

std::vector<CK_ATTRIBUTE> ToCkTemplate(const std::vector<CTokenAttribute>& attributes)
{
    std::vector<CK_ATTRIBUTE> entries(attributes.size());
    for (size_t i = 0; i < attributes.size(); ++i)
        attributes[i].ToCkAttribute(entries[i]);
    return entries;
}

CK_RV FindOrCreateObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                         const std::vector<CTokenAttribute>& search, const std::vector<CTokenAttribute>& create,
                         CK_OBJECT_HANDLE& object, bool& created)
{
    created = false;
    std::vector<CK_ATTRIBUTE> entries = ToCkTemplate(search);
    CK_RV rv = functions->C_FindObjectsInit(session, entries.data(), entries.size());
    if (rv != CKR_OK)
        return rv;
    CK_OBJECT_HANDLE found = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    rv = functions->C_FindObjects(session, &found, 1, &count);
    const CK_RV finalRv = functions->C_FindObjectsFinal(session);
    if (rv != CKR_OK)
        return rv;
    if (finalRv != CKR_OK)
        return finalRv;
    if (count != 0) {
        object = found;
        return CKR_OK;
    }

    entries = ToCkTemplate(create);
    rv = functions->C_CreateObject(session, entries.data(), entries.size(), &found);
    if (rv == CKR_OK) {
        object = found;
        created = true;
    }
    return rv;
}
