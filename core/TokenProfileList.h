#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "core/RegistryKey.h"
#include "core/TokenProfile.h"

// The profiles with which a token of one card model can be initialised: one default profile
// (built in, or overridden in the registry) and the named profiles an administrator defined
// under the product's "Profiles" key, sorted by name.
class CTokenProfileList {
public:
    explicit CTokenProfileList(const wxString& modelCode);

    size_t GetCount() const { return m_profiles.size(); }
    bool GetProfileName(uint32_t index, wxString& name) const;
    bool GetProfile(uint32_t index, CTokenProfile& profile) const;
    bool HasPinPolicyProfile() const;
    const CTokenProfile& GetDefaultProfile() const { return m_defaultProfile; }

    static wxString GetActiveProfileName();
    // result, when given, receives the registry's result (ERROR_SUCCESS when it was written).
    static bool SetActiveProfileName(const wxString& name, uint32_t* result = nullptr);

    // Reads a profile subkey over the values already in the record: values the subkey does
    // not hold keep what the record had. False when "ModelID" or "Name" is missing.
    static bool ReadProfile(const Regwrapper::CRegistryKeyHandle& subkey, CTokenProfile& profile);

    // The built-in profile for a model code: exact match first, then a partial one, else row 0.
    static const CTokenProfile& BuiltInDefault(const wxString& modelCode);

private:
    void SelectProfiles();

    wxString m_modelCode;
    std::vector<CTokenProfile> m_profiles;
    CTokenProfile m_defaultProfile;
};
