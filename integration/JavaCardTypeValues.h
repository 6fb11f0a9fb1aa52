#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "core/RegistryHelpers.h"

class CRegistryChanges;

// One value of a Java Card card type, as it was read: its name, stored type and bytes.
struct JavaCardTypeValue {
    wxString name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};

// What can be read of a known card type's settings, to copy it under a new name. The values
// are never interpreted; key and signature bytes are wiped when the holder goes.
class CJavaCardTypeValues {
public:
    // Whether the numbered applet paths stop at the first missing number (the export) or go
    // on past it (the direct copy).
    enum class AppletPathGaps { Stop, Skip };

    CJavaCardTypeValues() = default;
    ~CJavaCardTypeValues();
    CJavaCardTypeValues(const CJavaCardTypeValues&) = delete;
    CJavaCardTypeValues& operator=(const CJavaCardTypeValues&) = delete;

    // A value that is missing, or longer than the card type's format allows for it (16
    // bytes for a key, 128 for a signature, 4 for a property), is left out.
    void Read(HKEY source, AppletPathGaps gaps);

    // Adds the writes of the values into the new card type at targetPath, with the types and
    // lengths that were read, and of the new name as "Name", to changes.
    void Write(CRegistryChanges& changes, const wxString& targetPath, const wxString& newName) const;

    const std::vector<JavaCardTypeValue>& Keys() const { return m_keys; }
    const std::vector<JavaCardTypeValue>& Signatures() const { return m_signatures; }
    // Empty when the card type has no "CAinst".
    const std::vector<JavaCardTypeValue>& CaInst() const { return m_caInst; }
    const std::vector<JavaCardTypeValue>& Properties() const { return m_properties; }
    const std::vector<JavaCardTypeValue>& AppletPaths() const { return m_appletPaths; }

private:
    std::vector<JavaCardTypeValue> m_keys;
    std::vector<JavaCardTypeValue> m_signatures;
    std::vector<JavaCardTypeValue> m_caInst;
    std::vector<JavaCardTypeValue> m_properties;
    std::vector<JavaCardTypeValue> m_appletPaths;
};

// The text of a REG_SZ value's bytes: UTF-16LE up to the first NUL or the end.
wxString JavaCardStringValue(const JavaCardTypeValue& value);
