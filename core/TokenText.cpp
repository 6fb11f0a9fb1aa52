/*
 * Reads token and slot data out of a PKCS #11 module: padded text fields are cut at their first
 * NUL and decoded as UTF-8 or, failing that, as ISO 8859-1, the slot description comes through the
 * function list of the program's Cryptoki library, the slot list through the count-then-list
 * protocol, and two token-information reads are compared field by field.
 */
#include "core/TokenText.h"

#include <cstring>

#include "core/CryptokiLibrary.h"

wxString PaddedText(const CK_UTF8CHAR* field, size_t size)
{
    const auto* text = reinterpret_cast<const char*>(field);
    // A blank-padded field with no NUL gives the whole size, for example 32 for a label "Kestrova"
    // and 24 blanks, which Trim then cuts to 8 characters.
    const size_t length = strnlen(text, size);
    wxString decoded = wxString::FromUTF8(text, length);
    // A module that writes another encoding still gets its text shown, byte for character.
    if (decoded.empty() && length != 0)
        decoded = wxString(text, wxConvISO8859_1, length);
    return decoded.Trim(true);
}

bool ReadSlotDescription(CK_SLOT_ID slot, wxString& description)
{
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    CK_SLOT_INFO info;
    // On either failure the caller's description is left as it was.
    if (!functions || functions->C_GetSlotInfo(slot, &info) != CKR_OK)
        return false;
    description = PaddedText(info.slotDescription);
    return true;
}

namespace {

// A slot list that keeps growing between counting and listing is given up after this many tries.
constexpr int kSlotListAttempts = 8;

}  // namespace

CK_RV ReadSlotList(CK_FUNCTION_LIST_PTR functions, CK_BBOOL tokenPresent, std::vector<CK_SLOT_ID>& slots)
{
    // Starting from CKR_BUFFER_TOO_SMALL lets the first attempt run; any other code from a listing
    // ends the loop, and after eight growths that code is what comes back.
    CK_RV rv = CKR_BUFFER_TOO_SMALL;
    for (int attempt = 0; attempt < kSlotListAttempts && rv == CKR_BUFFER_TOO_SMALL; ++attempt) {
        CK_ULONG count = 0;
        rv = functions->C_GetSlotList(tokenPresent, nullptr, &count);
        if (rv != CKR_OK)
            return rv;
        slots.resize(count);
        if (count == 0)
            return CKR_OK;
        rv = functions->C_GetSlotList(tokenPresent, slots.data(), &count);
        // A slot that went away in between makes the count smaller, and the vector shrinks to it.
        if (rv == CKR_OK)
            slots.resize(count);
    }
    return rv;
}

bool SameTokenInfo(const CK_TOKEN_INFO& a, const CK_TOKEN_INFO& b)
{
    // The padded fields are compared as raw bytes, so even a difference in the padding counts.
    return a.flags == b.flags && std::memcmp(a.label, b.label, sizeof(a.label)) == 0 &&
           std::memcmp(a.manufacturerID, b.manufacturerID, sizeof(a.manufacturerID)) == 0 &&
           std::memcmp(a.model, b.model, sizeof(a.model)) == 0 &&
           std::memcmp(a.serialNumber, b.serialNumber, sizeof(a.serialNumber)) == 0;
}
