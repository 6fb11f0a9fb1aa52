/*
 * Builds the list of profiles for one card model from a built-in table and the registry. The
 * constructor runs SelectProfiles once. It takes the model's built-in default, then reads each
 * registry subkey over a copy of it and keeps those whose model list names the model exactly. One
 * of these named like the default replaces the default, and the rest are added once per name
 * before the list is sorted. The active profile name is a separate registry value, read and
 * written by the static methods apart from the list.
 */
#include "core/TokenProfileList.h"

#include <algorithm>

#include "core/MemoryProfileTable.h"
#include "core/TokenProfileText.h"

namespace {

const wchar_t* const PROFILES_KEY = L"SOFTWARE\\Holvenar\\Kestrova\\2.0\\Profiles";
const wchar_t* const ACTIVE_PROFILE_VALUE = L"Active profile";
const wchar_t* const DEFAULT_PROFILE_NAME = L"Default profile";

// Leaves the field unchanged when the value is missing. A value wider than the field keeps only
// its low bits, so 70000 stored for a 16-bit field becomes 4464.
template <typename Field>
void ReadNumber(const Regwrapper::CRegistryKey& key, const wchar_t* name, Field& field)
{
    uint32_t value = 0;
    if (key.ReadDword(name, value))
        field = static_cast<Field>(value);
}

// A missing value keeps the field's earlier contents; a present one is cut to one byte per
// character.
void ReadNarrowString(const Regwrapper::CRegistryKey& key, const wchar_t* name, std::string& field)
{
    wxString value;
    if (key.ReadString(name, value))
        field = ToNarrowString(value);
}

// Case-insensitive, so a subkey named DEFAULT PROFILE also counts as the default.
bool IsDefaultProfileName(const wxString& name)
{
    return ToLowerCopy(name) == ToLowerCopy(DEFAULT_PROFILE_NAME);
}

}  // namespace

CTokenProfileList::CTokenProfileList(const wxString& modelCode) : m_modelCode(modelCode)
{
    SelectProfiles();
}

const CTokenProfile& CTokenProfileList::BuiltInDefault(const wxString& modelCode)
{
    // Exact matches are tried over the whole table before any partial one, so for code JC40STD a
    // row listing JC40STD wins over an earlier row listing JC40.
    const std::vector<CTokenProfile>& table = MemoryProfileTable();
    for (const CTokenProfile& profile : table)
        if (ListContainsCode(profile.ModelID, modelCode))
            return profile;
    for (const CTokenProfile& profile : table)
        if (ListMatchesCodePartly(profile.ModelID, modelCode))
            return profile;
    return table.front();
}

void CTokenProfileList::SelectProfiles()
{
    // Rebuilt on each call; without the registry key, the list holds only the built-in default.
    m_defaultProfile = BuiltInDefault(m_modelCode);
    m_profiles.clear();

    Regwrapper::CRegistryKeyHandle key =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, PROFILES_KEY, KEY_READ);
    if (key) {
        // A registry profile starts from the built-in default of its model, so a value the
        // administrator left out takes the built-in size rather than an arbitrary one.
        const CTokenProfile builtIn = m_defaultProfile;
        std::vector<CTokenProfile> registered;
        for (Regwrapper::CRegistryKeyHandle subkey = key->FirstSubkey(KEY_READ); subkey;
             subkey = key->NextSubkey(KEY_READ)) {
            CTokenProfile profile = builtIn;
            // A subkey lacking ModelID or Name, or naming the model only partly, is skipped.
            if (ReadProfile(subkey, profile) && ListContainsCode(profile.ModelID, m_modelCode))
                registered.push_back(profile);
        }
        // When several registry profiles carry the default's name, the first one enumerated
        // replaces the built-in default.
        auto registryDefault = std::find_if(registered.begin(), registered.end(),
                                            [](const CTokenProfile& p) { return IsDefaultProfileName(p.Name); });
        if (registryDefault != registered.end())
            m_defaultProfile = *registryDefault;
        for (const CTokenProfile& profile : registered) {
            if (IsDefaultProfileName(profile.Name))
                continue;
            // Names that repeat, ignoring case, keep the first profile enumerated.
            const bool known = std::any_of(m_profiles.begin(), m_profiles.end(),
                                           [&](const CTokenProfile& p) { return p.IsNamed(profile.Name); });
            if (!known)
                m_profiles.push_back(profile);
        }
    }
    // Default-named registry entries were skipped above, so the default is not listed twice
    // through them.
    m_profiles.push_back(m_defaultProfile);
    // Compares the wide names with case significant, so Zeta sorts before alpha; equal names keep
    // enumeration order.
    std::stable_sort(m_profiles.begin(), m_profiles.end(), [](const CTokenProfile& a, const CTokenProfile& b) {
        return a.Name.ToStdWstring() < b.Name.ToStdWstring();
    });
}

// Indexes follow the sorted order; an index past the end returns false and leaves name unchanged.
bool CTokenProfileList::GetProfileName(uint32_t index, wxString& name) const
{
    if (index >= m_profiles.size())
        return false;
    name = m_profiles[index].Name;
    return true;
}

bool CTokenProfileList::GetProfile(uint32_t index, CTokenProfile& profile) const
{
    if (index >= m_profiles.size())
        return false;
    profile = m_profiles[index];
    return true;
}

bool CTokenProfileList::HasPinPolicyProfile() const
{
    return std::any_of(m_profiles.begin(), m_profiles.end(),
                       [](const CTokenProfile& p) { return !p.PinPolicy.empty(); });
}

// Falls back to the default profile's name when the key or the value is missing.
wxString CTokenProfileList::GetActiveProfileName()
{
    Regwrapper::CRegistryKeyHandle key =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, PROFILES_KEY, KEY_READ);
    wxString name;
    if (!key || !key->ReadString(ACTIVE_PROFILE_VALUE, name))
        return DEFAULT_PROFILE_NAME;
    return name;
}

bool CTokenProfileList::SetActiveProfileName(const wxString& name, uint32_t* result)
{
    HKEY opened = nullptr;
    // Opened with full access because it is written. result receives the open error when opening
    // fails, else the write's result.
    uint32_t written = OpenRegistryKey(HKEY_LOCAL_MACHINE, PROFILES_KEY, KEY_ALL_ACCESS, &opened);
    if (written == ERROR_SUCCESS) {
        Regwrapper::CRegistryKey key(opened, PROFILES_KEY);
        key.WriteString(ACTIVE_PROFILE_VALUE, name);
        written = key.LastWriteResult();
    }
    if (result)
        *result = written;
    return written == ERROR_SUCCESS;
}

bool CTokenProfileList::ReadProfile(const Regwrapper::CRegistryKeyHandle& subkey, CTokenProfile& profile)
{
    const Regwrapper::CRegistryKey& key = *subkey;
    wxString modelId;
    wxString name;
    // Both values are read before the record is touched, so on false the profile keeps all its
    // earlier values.
    if (!key.ReadString(L"ModelID", modelId) || !key.ReadString(L"Name", name))
        return false;
    profile.ModelID = modelId;
    profile.Name = name;
    ReadNumber(key, L"Size", profile.Size);
    ReadNumber(key, L"LenEfHdr", profile.LenEfHdr);
    ReadNumber(key, L"ODF", profile.ODF);
    ReadNumber(key, L"TokenInfo", profile.TokenInfo);
    ReadNumber(key, L"UnusedSpace", profile.UnusedSpace);
    ReadNumber(key, L"PrKDF", profile.PrKDF);
    ReadNumber(key, L"PuKDF", profile.PuKDF);
    ReadNumber(key, L"CDF", profile.CDF);
    ReadNumber(key, L"DODF", profile.DODF);
    ReadNumber(key, L"AODF", profile.AODF);
    ReadNumber(key, L"PublicSpace", profile.PublicSpace);
    ReadNumber(key, L"PrivateSpace", profile.PrivateSpace);
    ReadNumber(key, L"NumRsaKeys", profile.NumRsaKeys);
    ReadNumber(key, L"NumPins", profile.NumPins);
    ReadNumber(key, L"MinPukLen", profile.MinPukLen);
    ReadNumber(key, L"MaxPukLen", profile.MaxPukLen);
    ReadNumber(key, L"MaxPukRetries", profile.MaxPukRetries);
    ReadNumber(key, L"MinPinLen", profile.MinPinLen);
    ReadNumber(key, L"MaxPinLen", profile.MaxPinLen);
    ReadNumber(key, L"MaxPinRetries", profile.MaxPinRetries);
    ReadNumber(key, L"NumFingerPrints", profile.NumFingerPrints);
    ReadNumber(key, L"FingerPrintSize", profile.FingerPrintSize);
    ReadNumber(key, L"FingerPrintThreshold", profile.FingerPrintThreshold);
    ReadNumber(key, L"FingerPrintAlgorithm", profile.FingerPrintAlgorithm);
    ReadNumber(key, L"JavaAppletType", profile.JavaAppletType);
    ReadNumber(key, L"NumericalPinForced", profile.NumericalPinForced);
    ReadNumber(key, L"MinSignerPinLen", profile.MinSignerPinLen);
    ReadNumber(key, L"MaxSignerPinRetries", profile.MaxSignerPinRetries);
    ReadNarrowString(key, L"TransportPin", profile.TransportPin);
    ReadNarrowString(key, L"PinPolicy", profile.PinPolicy);
    return true;
}
