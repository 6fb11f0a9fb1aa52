/*
 * Wraps the PKCS #11 search and attribute calls that the vendor objects are read with. After a
 * successful C_FindObjectsInit, the search helpers always call C_FindObjectsFinal, so they do not
 * leave the session inside a search. The attribute readers copy into their outputs only once every
 * call has succeeded. Number attributes go through NumberFromBytes, which widens whatever width
 * the module reported to a CK_ULONG.
 */
#include "core/TokenObjectReading.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Reads by the width the module wrote: one byte as its value, so a CK_BBOOL true gives 1; four
// bytes as a signed number widened to CK_ULONG; a full CK_ULONG as it is. Any other width fails,
// and the caller then rejects the whole read.
bool NumberFromBytes(const unsigned char* bytes, CK_ULONG length, CK_ULONG& value)
{
    switch (length) {
    case 1:
        value = bytes[0];
        return true;
    case sizeof(uint32_t): {
        uint32_t number = 0;
        std::memcpy(&number, bytes, sizeof number);
        // A 4-byte -1 (timeout switched off) must read back as the CK_ULONG -1.
        value = static_cast<CK_ULONG>(static_cast<CK_LONG>(static_cast<int32_t>(number)));
        return true;
    }
    case sizeof(CK_ULONG):
        std::memcpy(&value, bytes, sizeof value);
        return true;
    default:
        return false;
    }
}

}  // namespace

CK_RV SearchFirstObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                        const std::vector<CTokenAttribute>& search, CK_OBJECT_HANDLE& object, bool& found)
{
    found = false;
    std::vector<CK_ATTRIBUTE> entries = ToCkTemplate(search);
    CK_RV rv = functions->C_FindObjectsInit(session, entries.data(), entries.size());
    if (rv != CKR_OK)
        return rv;
    CK_OBJECT_HANDLE first = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    // Asks for one handle only, and ends the search before checking either result, so the search
    // is closed even after a failed fetch; a fetch error is reported ahead of an error from
    // C_FindObjectsFinal.
    rv = functions->C_FindObjects(session, &first, 1, &count);
    const CK_RV finalRv = functions->C_FindObjectsFinal(session);
    if (rv != CKR_OK)
        return rv;
    if (finalRv != CKR_OK)
        return finalRv;
    // On no match, object keeps the caller's value.
    if (count != 0) {
        object = first;
        found = true;
    }
    return CKR_OK;
}

CK_RV FindAllObjects(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                     const std::vector<CTokenAttribute>& search, std::vector<CK_OBJECT_HANDLE>& objects)
{
    // Enough for every PIN object of a token in one fetch.
    constexpr CK_ULONG BATCH = 32;
    objects.clear();
    std::vector<CK_ATTRIBUTE> entries = ToCkTemplate(search);
    CK_RV rv = functions->C_FindObjectsInit(session, entries.data(), entries.size());
    if (rv != CKR_OK)
        return rv;
    CK_ULONG count = 0;
    // The module writes straight into the grown tail, which then shrinks to the handles returned;
    // on failure the tail is dropped. A full batch may have more behind it: 70 matches come as 32,
    // 32 and 6, and exactly 32 needs a second, empty fetch to end the loop.
    do {
        const size_t fetched = objects.size();
        objects.resize(fetched + BATCH);
        rv = functions->C_FindObjects(session, objects.data() + fetched, BATCH, &count);
        objects.resize(fetched + (rv == CKR_OK ? std::min(count, BATCH) : 0));
    } while (rv == CKR_OK && count == BATCH);
    const CK_RV finalRv = functions->C_FindObjectsFinal(session);
    return rv != CKR_OK ? rv : finalRv;
}

bool FindFirstObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                     const std::vector<CTokenAttribute>& search, CK_OBJECT_HANDLE& object)
{
    bool found = false;
    return SearchFirstObject(functions, session, search, object, found) == CKR_OK && found;
}

// Each value gets room for a CK_ULONG, so one call reads them all: the module reports the
// width it wrote, and answers CKR_BUFFER_TOO_SMALL for anything wider than a number.
bool ReadNumberAttributes(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                          const std::vector<CK_ATTRIBUTE_TYPE>& types, std::vector<CK_ULONG>& values)
{
    std::vector<CK_ULONG> storage(types.size());
    std::vector<CK_ATTRIBUTE> entries(types.size());
    for (size_t i = 0; i < types.size(); ++i)
        entries[i] = {types[i], &storage[i], sizeof(CK_ULONG)};
    if (functions->C_GetAttributeValue(session, object, entries.data(), entries.size()) != CKR_OK)
        return false;

    // A temporary keeps values unchanged when any width is unusable.
    std::vector<CK_ULONG> read(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
        if (!NumberFromBytes(reinterpret_cast<const unsigned char*>(&storage[i]), entries[i].ulValueLen, read[i]))
            return false;
    }
    values = read;
    return true;
}

bool ReadNumberAttribute(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                         CK_ATTRIBUTE_TYPE type, CK_ULONG& value)
{
    std::vector<CK_ULONG> values;
    if (!ReadNumberAttributes(functions, session, object, {type}, values))
        return false;
    value = values[0];
    return true;
}

bool ReadBytesAttribute(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_TYPE type, CByteBuffer& value, CK_ULONG maxSize)
{
    // The first call, with no buffer, only asks for the length, which is checked against maxSize
    // before anything is allocated: 1500 bytes against a limit of 1023 fails.
    CK_ATTRIBUTE entry = {type, nullptr, 0};
    if (functions->C_GetAttributeValue(session, object, &entry, 1) != CKR_OK || entry.ulValueLen > maxSize)
        return false;
    CByteBuffer bytes;
    unsigned char* data = bytes.Resize(entry.ulValueLen);
    if (!data)
        return false;
    // A zero-length value is read again with no buffer, giving an empty result.
    entry.pValue = entry.ulValueLen ? data : nullptr;
    if (functions->C_GetAttributeValue(session, object, &entry, 1) != CKR_OK)
        return false;
    // Trims to the second read's length, which may be shorter than the length first reported.
    bytes.Resize(entry.ulValueLen);
    value = bytes;
    return true;
}
