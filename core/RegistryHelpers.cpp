/*
 * Presents the platform registry store through the Win32-style helpers the rest of the program
 * calls. WithView applies the view rule to each access mask before it reaches the store.
 * UnderCurrentUser gives opens, creates and batched writes a second try in the current user's own
 * hive when a call on HKEY_CURRENT_USER is refused with access denied. The other functions convert
 * wxString names to wide strings, build the byte forms of string and DWORD values, copy enumerated
 * subkey names into the caller's buffer and turn error codes into text.
 */
#include "core/RegistryHelpers.h"

#include <cstring>
#include <string>

#include <wx/intl.h>

#include "core/ByteBuffer.h"
#include "platform/TextEncoding.h"

namespace {

uint32_t WithView(uint32_t access)
{
    // A mask without either view bit gets the 32-bit bit. A mask with either bit passes unchanged,
    // so KEY_WOW64_64KEY is kept.
    return access & (KEY_WOW64_64KEY | KEY_WOW64_32KEY) ? access : access | KEY_WOW64_32KEY;
}

// Runs the refused operation again under the current user's own hive, with the same access.
template <typename Operation>
uint32_t UnderCurrentUser(uint32_t access, Operation operation)
{
    HKEY user = nullptr;
    // A nonzero result from opening the user's hive is returned as it is, in place of the first
    // refusal.
    if (const uint32_t result = platform::RegistryOpenCurrentUser(access, &user))
        return result;
    const uint32_t result = operation(user);
    // The hive handle is closed whatever the operation returned. Only the operation's result is
    // passed on.
    platform::RegistryCloseKey(user);
    return result;
}

}  // namespace

uint32_t OpenRegistryKey(HKEY root, const wxString& subKey, uint32_t access, HKEY* key)
{
    access = WithView(access);
    const std::wstring path = subKey.ToStdWstring();
    const uint32_t result = platform::RegistryOpenKey(root, path, access, key);
    // Only access denied under HKEY_CURRENT_USER gets a second try. Any other result, or any other
    // root, returns directly.
    if (result != ERROR_ACCESS_DENIED || root != HKEY_CURRENT_USER)
        return result;
    // The retry uses the same path and the view-adjusted access.
    return UnderCurrentUser(access, [&](HKEY user) { return platform::RegistryOpenKey(user, path, access, key); });
}

uint32_t CreateRegistryKey(HKEY root, const wxString& subKey, uint32_t access, HKEY* key, uint32_t* disposition)
{
    access = WithView(access);
    const std::wstring path = subKey.ToStdWstring();
    bool created = false;
    // created is written by whichever call succeeds, first or retried, so the disposition reflects
    // that call.
    uint32_t result = platform::RegistryCreateKey(root, path, access, key, &created);
    if (result == ERROR_ACCESS_DENIED && root == HKEY_CURRENT_USER) {
        result = UnderCurrentUser(
            access, [&](HKEY user) { return platform::RegistryCreateKey(user, path, access, key, &created); });
    }
    // disposition is written only on success. A failed create leaves the caller's value untouched.
    if (result == ERROR_SUCCESS && disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return result;
}

uint32_t DeleteRegistryKey(HKEY root, const wxString& subKey, uint32_t access)
{
    // This path has no current-user fallback: a refusal is returned as it stands.
    return platform::RegistryDeleteKey(root, subKey.ToStdWstring(), WithView(access));
}

uint32_t CloseRegistryKey(HKEY key)
{
    return platform::RegistryCloseKey(key);
}

uint32_t QueryRegistryValue(HKEY key, const wxString& name, uint32_t* type, void* data, uint32_t* size)
{
    return platform::RegistryQueryValue(key, name.ToStdWstring(), type, static_cast<uint8_t*>(data), size);
}

uint32_t SetRegistryValue(HKEY key, const wxString& name, uint32_t type, const void* data, uint32_t size)
{
    return platform::RegistrySetValue(key, name.ToStdWstring(), type, static_cast<const uint8_t*>(data), size);
}

uint32_t WriteRegistryChanges(HKEY root, uint32_t access, const std::vector<platform::RegistryChange>& changes)
{
    access = WithView(access);
    const uint32_t result = platform::RegistryWriteChanges(root, access, changes);
    if (result != ERROR_ACCESS_DENIED || root != HKEY_CURRENT_USER)
        return result;
    // The user's own hive is opened with every right: the changes' kinds say which they need.
    return UnderCurrentUser(access | KEY_ALL_ACCESS,
                            [&](HKEY user) { return platform::RegistryWriteChanges(user, access, changes); });
}

std::vector<uint8_t> RegistryStringBytes(const wxString& text)
{
    // The NUL is appended before conversion so the bytes include it: "ab" becomes 61 00 62 00 00
    // 00.
    return platform::Utf16LeFromWide(text.ToStdWstring() + L'\0');
}

std::vector<uint8_t> RegistryDwordBytes(uint32_t value)
{
    // Lowest byte first: 0x11223344 becomes 44 33 22 11.
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

uint32_t EnumRegistryKey(HKEY key, uint32_t index, wchar_t* name, uint32_t* nameSize)
{
    std::wstring subkey;
    // Enumeration errors such as ERROR_NO_MORE_ITEMS come before the buffer checks, so a
    // past-the-end index reports that error even with a null buffer.
    if (const uint32_t result = platform::RegistryEnumKey(key, index, &subkey))
        return result;
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    // nameSize counts characters including the NUL, so a 5-character name needs 6. On
    // ERROR_MORE_DATA, *nameSize is left as it was.
    if (subkey.size() + 1 > *nameSize)
        return ERROR_MORE_DATA;
    std::memcpy(name, subkey.c_str(), (subkey.size() + 1) * sizeof(wchar_t));
    *nameSize = static_cast<uint32_t>(subkey.size());
    return ERROR_SUCCESS;
}

bool ReadBinaryValue(HKEY key, const wxString& name, CByteBuffer& out)
{
    uint32_t type = REG_NONE;
    uint32_t size = 0;
    // The first query, with null data, only learns the type and size. Any type other than
    // REG_BINARY is rejected before out is touched.
    if (QueryRegistryValue(key, name, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY)
        return false;
    unsigned char* bytes = out.Resize(size);
    if (!bytes)
        return false;
    if (QueryRegistryValue(key, name, nullptr, bytes, &size) != ERROR_SUCCESS)
        return false;
    // Trims out to the size the second query reports.
    out.Resize(size);
    return true;
}

wxString RegistryFailureText(uint32_t code)
{
    // The lock file's name would tell a person nothing that helps: waiting does.
    if (code == platform::kRegistryBusy)
        return wxString::Format("%s (%u)", _("the registry is in use by another program; try again"), code);
    // The platform's detail about the hive file comes first. When it is empty, the switch supplies
    // a meaning for the code.
    wxString text = wxString::FromUTF8(platform::RegistryFailureDetail(code));
    if (text.empty()) {
        switch (code) {
        case ERROR_ACCESS_DENIED:
            text = _("access denied");
            break;
        case platform::kRegistryCorrupt:
            text = _("the registry file is damaged");
            break;
        case platform::kRegistryIoFailed:
            text = _("the registry file could not be written");
            break;
        default:
            text = _("the registry refused the change");
            break;
        }
    }
    // The code follows in brackets whichever text was chosen, as in "access denied (code)".
    return wxString::Format("%s (%u)", text, code);
}
