#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "core/RegistryHelpers.h"

// Several changes of one user action, made to one hive as one write: the hive takes all of
// them or none, so that a refusal (another program holding the hive, a full disk) never leaves
// half of them behind. Paths are below the root given and follow the key helpers' view rule;
// the changes are carried out in the order they were added. The values' bytes are wiped when
// the object goes: some are keys.
class CRegistryChanges {
public:
    // view: KEY_WOW64_64KEY, KEY_WOW64_32KEY or 0 for the key helpers' default view.
    explicit CRegistryChanges(HKEY root, uint32_t view = 0);
    ~CRegistryChanges();
    CRegistryChanges(const CRegistryChanges&) = delete;
    CRegistryChanges& operator=(const CRegistryChanges&) = delete;

    // The key and every missing key along its path.
    void CreateKey(const wxString& path);
    void SetValue(const wxString& path, const wxString& name, uint32_t type, const void* data, uint32_t size);
    // A REG_SZ value with its terminating NUL.
    void SetString(const wxString& path, const wxString& name, const wxString& text);
    // A REG_DWORD value, little-endian.
    void SetDword(const wxString& path, const wxString& name, uint32_t value);
    // A key without subkeys, where it exists (one with subkeys refuses the whole write).
    void DeleteKey(const wxString& path);
    // The key with everything below it, where it exists.
    void DeleteTree(const wxString& path);

    // ERROR_SUCCESS, or why the hive took none of the changes (RegistryFailureText tells it).
    uint32_t Apply() const;

private:
    void Add(platform::RegistryChange::Kind kind, const wxString& path, const wxString& name = wxString(),
             uint32_t type = REG_NONE, std::vector<uint8_t> data = {});

    HKEY m_root;
    uint32_t m_view;
    std::vector<platform::RegistryChange> m_changes;
};
