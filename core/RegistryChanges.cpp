/*
 * Collects registry changes in a list and hands them in one call to WriteRegistryChanges, with the
 * root and view given at construction. Each public method builds a platform::RegistryChange
 * through Add, turning paths and names into wide strings and value data into bytes. Nothing
 * touches the registry until Apply.
 */
#include "core/RegistryChanges.h"

#include "platform/CertKeys.h"

CRegistryChanges::CRegistryChanges(HKEY root, uint32_t view) : m_root(root), m_view(view) {}

CRegistryChanges::~CRegistryChanges()
{
    // Only each change's data bytes are wiped. Paths and names are not.
    for (platform::RegistryChange& change : m_changes)
        platform::WipeBytes(change.data);
}

void CRegistryChanges::Add(platform::RegistryChange::Kind kind, const wxString& path, const wxString& name,
                           uint32_t type, std::vector<uint8_t> data)
{
    platform::RegistryChange change;
    change.kind = kind;
    change.path = path.ToStdWstring();
    change.name = name.ToStdWstring();
    change.type = type;
    change.data = std::move(data);
    m_changes.push_back(std::move(change));
}

void CRegistryChanges::CreateKey(const wxString& path)
{
    Add(platform::RegistryChange::Kind::CreateKey, path);
}

void CRegistryChanges::SetValue(const wxString& path, const wxString& name, uint32_t type, const void* data,
                                uint32_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A null data pointer stores an empty value whatever size says. Otherwise size bytes are
    // copied, so the caller's buffer may go once this returns.
    Add(platform::RegistryChange::Kind::SetValue, path, name, type,
        bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>());
}

void CRegistryChanges::SetString(const wxString& path, const wxString& name, const wxString& text)
{
    // The bytes are UTF-16LE with the NUL included: "ab" is stored as 6 bytes.
    Add(platform::RegistryChange::Kind::SetValue, path, name, REG_SZ, RegistryStringBytes(text));
}

void CRegistryChanges::SetDword(const wxString& path, const wxString& name, uint32_t value)
{
    Add(platform::RegistryChange::Kind::SetValue, path, name, REG_DWORD, RegistryDwordBytes(value));
}

void CRegistryChanges::DeleteKey(const wxString& path)
{
    Add(platform::RegistryChange::Kind::DeleteKey, path);
}

void CRegistryChanges::DeleteTree(const wxString& path)
{
    Add(platform::RegistryChange::Kind::DeleteTree, path);
}

// The list is not cleared, so each call to Apply writes every change again.
uint32_t CRegistryChanges::Apply() const
{
    return WriteRegistryChanges(m_root, m_view, m_changes);
}
