/*
 * Fills a CPinPolicy from the machine-wide policies key in the registry. LoadFromRegistry resets
 * the object, marks it as coming from the registry, opens the policies key and then the subkey
 * named by the caller, and reads each setting into its field. ReadPolicyNumber turns each stored
 * number into one byte. A value that is missing leaves its field at the default.
 */
#include "core/PinPolicy.h"

#include "core/RegistryKey.h"

// The policy the machine's registry names (the token's own: PinPolicyTokenReading.cpp).

namespace {

const wchar_t* const POLICIES_KEY = L"SOFTWARE\\Holvenar\\Kestrova\\2.0\\Policies";
constexpr size_t MAX_REGISTRY_CHAR_LIST = 64;

bool ReadPolicyNumber(const Regwrapper::CRegistryKey& key, const wchar_t* name, uint8_t& field)
{
    // Starts at zero because ReadDword copies only as many bytes as the value holds, so a 1-byte
    // value 0x05 reads as 5.
    uint32_t value = 0;
    if (!key.ReadDword(name, value))
        return false;
    // Only the low byte is kept: a stored 0x1234 becomes 0x34.
    field = static_cast<uint8_t>(value & 0xFF);
    return true;
}

}  // namespace

void CPinPolicy::LoadFromRegistry(const wxString& name)
{
    *this = CPinPolicy();
    // The status is set before any key is opened. A missing policies key or subkey still returns a
    // registry-status policy with every field at its default.
    status = PIN_POLICY_STATUS_REGISTRY;

    Regwrapper::CRegistryKeyHandle policies =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, POLICIES_KEY, KEY_READ);
    if (!policies)
        return;
    Regwrapper::CRegistryKeyHandle key =
        Regwrapper::CRegistryKey::OpenSubkey(policies->GetKey(), name, KEY_READ);
    if (!key)
        return;

    // A missing PoliciesEnabled gets all bits set rather than the default. P2ClassMask below is
    // handled the same way.
    if (!ReadPolicyNumber(*key, L"PoliciesEnabled", PoliciesEnabled))
        PoliciesEnabled = 0xFF;
    ReadPolicyNumber(*key, L"P1Threshold", P1Threshold);
    ReadPolicyNumber(*key, L"P1CaseSensitive", P1CaseSensitive);
    ReadPolicyNumber(*key, L"P1FullPinCheck", P1FullPinCheck);
    ReadPolicyNumber(*key, L"P2NbClass", P2NbClass);
    ReadPolicyNumber(*key, L"P2PopMin", P2PopMin);
    ReadPolicyNumber(*key, L"P2MinLen", P2MinLen);
    if (!ReadPolicyNumber(*key, L"P2ClassMask", P2ClassMask))
        P2ClassMask = 0xFF;
    ReadPolicyNumber(*key, L"P3Threshold", P3Threshold);
    ReadPolicyNumber(*key, L"P3HistorySize", P3HistorySize);
    ReadPolicyNumber(*key, L"P3CaseInsensitive", P3CaseInsensitive);
    ReadPolicyNumber(*key, L"P3LengthNormalize", P3LengthNormalize);
    ReadPolicyNumber(*key, L"P3StrictOnly", P3StrictOnly);
    CByteBuffer list;
    // A missing list, or one over 64 bytes, leaves P4CharList at its default. The value's stored
    // type is not checked.
    if (key->ReadBinary(L"P4CharList", list) && list.GetSize() <= MAX_REGISTRY_CHAR_LIST)
        P4CharList = list;
    ReadPolicyNumber(*key, L"P4IsWhiteList", P4IsWhiteList);
}
