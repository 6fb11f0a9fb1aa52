#include "sim/token-module/RegistryProfiles.h"

#include "core/ByteBuffer.h"
#include "core/MemoryProfileTable.h"
#include "core/PinPolicy.h"
#include "core/RegistryKey.h"
#include "core/TokenProfile.h"
#include "core/TokenProfileList.h"

namespace sim {

namespace {

const wxString kProfilesKey = "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Profiles";
const wxString kPoliciesKey = "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Policies";
const std::string kDefaultProfile = "Default profile";

// The card takes the policy's rules as the program reads them; what the card adds of its
// own (whether it is in force, its attribute version) keeps the card's defaults.
SimPolicy CardPolicy(const CPinPolicy& source)
{
    SimPolicy policy;
    policy.enabled = source.PoliciesEnabled;
    policy.p1Threshold = source.P1Threshold;
    policy.p1CaseSensitive = source.P1CaseSensitive;
    policy.p1FullPinCheck = source.P1FullPinCheck;
    policy.p2NbClass = source.P2NbClass;
    policy.p2PopMin = source.P2PopMin;
    policy.p2MinLen = source.P2MinLen;
    policy.p2ClassMask = source.P2ClassMask;
    policy.p3Threshold = source.P3Threshold;
    policy.p3HistorySize = source.P3HistorySize;
    policy.p3CaseInsensitive = source.P3CaseInsensitive;
    policy.p3LengthNormalize = source.P3LengthNormalize;
    policy.p3StrictOnly = source.P3StrictOnly;
    policy.p4IsWhiteList = source.P4IsWhiteList;
    policy.p4CharList.assign(reinterpret_cast<const char*>(source.P4CharList.Data()), source.P4CharList.GetSize());
    return policy;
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
    SimProfile profile;
    if (!LoadProfile(CTokenProfileList::GetActiveProfileName().utf8_string(), profile))
        LoadProfile(kDefaultProfile, profile);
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
            if (CTokenProfileList::ReadProfile(subkey, candidate) && candidate.IsNamed(wxString::FromUTF8(name))) {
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
    const wxString policyName = wxString::FromUTF8(name);
    if (!policies || !Regwrapper::CRegistryKey::OpenSubkey(policies->GetKey(), policyName, KEY_READ))
        return false;
    CPinPolicy rules;
    rules.LoadFromRegistry(policyName);
    policy = CardPolicy(rules);
    return true;
}

}  // namespace sim
