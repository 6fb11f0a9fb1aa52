#include "certs/RegistryTree.h"

namespace {

constexpr uint32_t kMaxKeyName = 260;

}  // namespace

bool DeleteRegistryTree(HKEY parent, const wxString& name)
{
    if (DeleteRegistryKey(parent, name, 0) == ERROR_SUCCESS)
        return true;
    HKEY key = nullptr;
    const uint32_t opened = OpenRegistryKey(parent, name, KEY_READ, &key);
    if (opened != ERROR_SUCCESS)
        return opened == ERROR_FILE_NOT_FOUND;
    // Always subkey 0: the one before it has just been removed.
    for (;;) {
        wchar_t subkey[kMaxKeyName + 1];
        uint32_t length = kMaxKeyName + 1;
        if (EnumRegistryKey(key, 0, subkey, &length) != ERROR_SUCCESS)
            break;
        if (!DeleteRegistryTree(key, wxString(subkey, length)))
            break;
    }
    CloseRegistryKey(key);
    return DeleteRegistryKey(parent, name, 0) == ERROR_SUCCESS;
}
