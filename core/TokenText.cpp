#include "core/TokenText.h"

#include <cstring>

#include "core/CryptokiLibrary.h"

wxString PaddedText(const CK_UTF8CHAR* field, size_t size)
{
    const auto* text = reinterpret_cast<const char*>(field);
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
    if (!functions || functions->C_GetSlotInfo(slot, &info) != CKR_OK)
        return false;
    description = PaddedText(info.slotDescription);
    return true;
}
