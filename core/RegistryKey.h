#pragma once

#include <cstdint>

#include <wx/string.h>

#include "core/RegistryHelpers.h"
#include "core/RegistryKeyHandle.h"

class CByteBuffer;

namespace Regwrapper {

// An open registry key that remembers the path it was opened with, reads values, writes
// strings and walks its subkeys. The readers do not check a value's stored type.
class CRegistryKey {
public:
    // Takes ownership of the open key; path is relative to the key it was opened under.
    CRegistryKey(HKEY key, const wxString& path);
    virtual ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // The key at path under root (OpenRegistryKey's view rule applies), or a handle without
    // a key when it cannot be opened.
    static CRegistryKeyHandle OpenSubkey(HKEY root, const wxString& path, uint32_t access);

    // A walk over the subkeys in order: FirstSubkey starts it, NextSubkey goes on, and a
    // handle without a key ends it. A subkey that exists but cannot be opened with the access
    // asked for is passed over, so the ones after it are still reached.
    CRegistryKeyHandle FirstSubkey(uint32_t access);
    CRegistryKeyHandle NextSubkey(uint32_t access);

    // A value of at most 4 bytes is copied into the number's low bytes; higher bytes of a
    // shorter value keep what the caller had there. A longer value fails.
    bool ReadDword(const wxString& name, uint32_t& value) const;
    bool ReadBinary(const wxString& name, CByteBuffer& value) const;
    // The UTF-16 text up to its first NUL or the end of the data; value is unchanged on failure.
    bool ReadString(const wxString& name, wxString& value) const;
    // A REG_SZ value with its terminating NUL.
    bool WriteString(const wxString& name, const wxString& text);
    // A REG_DWORD value, little-endian.
    bool WriteDword(const wxString& name, uint32_t value);
    // The registry's result of the last write (ERROR_SUCCESS when it was written), for the
    // message that tells why a write failed.
    uint32_t LastWriteResult() const { return m_lastWrite; }

    wxString GetPath() const { return m_path; }
    HKEY GetKey() const { return m_key; }

private:
    HKEY m_key;
    wxString m_path;
    uint32_t m_index = 0;
    uint32_t m_lastWrite = ERROR_SUCCESS;
};

}  // namespace Regwrapper
