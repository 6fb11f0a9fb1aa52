#include "sim/token-module/RegistryProfiles.h"

#include "core/ByteBuffer.h"
#include "core/MemoryProfileTable.h"
#include "core/RegistryKey.h"
#include "core/TokenProfile.h"
#include "core/TokenProfileText.h"

namespace sim {

namespace {

const wxString kProfilesKey = "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Profiles";
const wxString kPoliciesKey = "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Policies";
const wxString kDefaultProfile = "Default profile";

// A numeric value into a field of the profile, keeping the field's low bits; a value that
// cannot be read leaves the field as it was.
template <typename Field>
void ReadNumber(const Regwrapper::CRegistryKey& key, const char* name, Field& field)
{
    uint32_t number = 0;
    if (key.ReadDword(name, number))
        field = static_cast<Field>(number);
}

// One profile subkey over the values it starts with; false when it has no name or model list.
bool ReadRegistryProfile(const Regwrapper::CRegistryKey& key, CTokenProfile& profile)
{
    if (!key.ReadString("ModelID", profile.ModelID) || !key.ReadString("Name", profile.Name))
        return false;
    ReadNumber(key, "PublicSpace", profile.PublicSpace);
    ReadNumber(key, "PrivateSpace", profile.PrivateSpace);
    ReadNumber(key, "NumRsaKeys", profile.NumRsaKeys);
    ReadNumber(key, "NumPins", profile.NumPins);
    ReadNumber(key, "MinPukLen", profile.MinPukLen);
    ReadNumber(key, "MaxPukLen", profile.MaxPukLen);
    ReadNumber(key, "MaxPukRetries", profile.MaxPukRetries);
    ReadNumber(key, "MinPinLen", profile.MinPinLen);
    ReadNumber(key, "MaxPinLen", profile.MaxPinLen);
    ReadNumber(key, "MaxPinRetries", profile.MaxPinRetries);
    ReadNumber(key, "NumFingerPrints", profile.NumFingerPrints);
    ReadNumber(key, "MinSignerPinLen", profile.MinSignerPinLen);
    ReadNumber(key, "MaxSignerPinRetries", profile.MaxSignerPinRetries);
    wxString text;
    if (key.ReadString("TransportPin", text))
        profile.TransportPin = ToNarrowString(text);
    if (key.ReadString("PinPolicy", text))
        profile.PinPolicy = ToNarrowString(text);
    return true;
}

// The card's layout for a profile; a policy that the registry does not have is not applied.
SimProfile CardProfile(const CTokenProfile& source)
{
    SimProfile profile;
    profile.name = source.Name.utf8_string();
    profile.minPukLen = source.MinPukLen;
    profile.maxPukLen = source.MaxPukLen;
    profile.maxPukRetries = source.MaxPukRetries;
    profile.minPinLen = source.MinPinLen;
    profile.maxPinLen = source.MaxPinLen;
    profile.maxPinRetries = source.MaxPinRetries;
    profile.transportPin = source.TransportPin;
    profile.hasPolicy = !source.PinPolicy.empty() && LoadPolicy(source.PinPolicy, profile.policy);
    profile.numFingerPrints = source.NumFingerPrints;
    profile.minSignerPinLen = source.MinSignerPinLen;
    profile.maxSignerPinRetries = source.MaxSignerPinRetries;
    profile.publicSpace = source.PublicSpace;
    profile.privateSpace = source.PrivateSpace;
    profile.numRsaKeys = source.NumRsaKeys;
    return profile;
}

}  // namespace

SimProfile LoadActiveProfile()
{
    wxString active = kDefaultProfile;
    if (const auto profiles = Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, kProfilesKey, KEY_READ))
        profiles->ReadString("Active profile", active);
    SimProfile profile;
    if (!LoadProfile(active.utf8_string(), profile))
        LoadProfile(kDefaultProfile.utf8_string(), profile);
    return profile;
}

bool LoadProfile(const std::string& name, SimProfile& profile)
{
    // The card's built-in layout is the first of the program's built-in profiles; a registry
    // profile starts from it, so values it leaves out keep the card's.
    CTokenProfile chosen = MemoryProfileTable().front();
    bool found = false;
    if (const auto profiles = Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, kProfilesKey, KEY_READ)) {
        for (auto subkey = profiles->FirstSubkey(KEY_READ); subkey && !found; subkey = profiles->NextSubkey(KEY_READ)) {
            CTokenProfile candidate = MemoryProfileTable().front();
            if (ReadRegistryProfile(*subkey, candidate) && candidate.IsNamed(wxString::FromUTF8(name))) {
                chosen = candidate;
                found = true;
            }
        }
    }
    profile = CardProfile(chosen);
    return found;
}

bool LoadPolicy(const std::string& name, SimPolicy& policy)
{
    const auto policies = Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, kPoliciesKey, KEY_READ);
    const auto key = policies ? Regwrapper::CRegistryKey::OpenSubkey(policies->GetKey(), wxString::FromUTF8(name), KEY_READ)
                              : Regwrapper::CRegistryKeyHandle();
    if (!key)
        return false;
    policy = SimPolicy();
    ReadNumber(*key, "PoliciesEnabled", policy.enabled);
    ReadNumber(*key, "P1Threshold", policy.p1Threshold);
    ReadNumber(*key, "P1CaseSensitive", policy.p1CaseSensitive);
    ReadNumber(*key, "P1FullPinCheck", policy.p1FullPinCheck);
    ReadNumber(*key, "P2NbClass", policy.p2NbClass);
    ReadNumber(*key, "P2PopMin", policy.p2PopMin);
    ReadNumber(*key, "P2MinLen", policy.p2MinLen);
    ReadNumber(*key, "P2ClassMask", policy.p2ClassMask);
    ReadNumber(*key, "P3Threshold", policy.p3Threshold);
    ReadNumber(*key, "P3HistorySize", policy.p3HistorySize);
    ReadNumber(*key, "P3CaseInsensitive", policy.p3CaseInsensitive);
    ReadNumber(*key, "P3LengthNormalize", policy.p3LengthNormalize);
    ReadNumber(*key, "P3StrictOnly", policy.p3StrictOnly);
    ReadNumber(*key, "P4IsWhiteList", policy.p4IsWhiteList);
    CByteBuffer characters;
    if (key->ReadBinary("P4CharList", characters) && characters.GetSize() <= 64)
        policy.p4CharList.assign(reinterpret_cast<const char*>(characters.Data()), characters.GetSize());
    return true;
}

}  // namespace sim
