#include "core/PinPolicy.h"

#include <vector>

#include "core/CryptokiLibrary.h"
#include "core/RegistryKey.h"
#include "core/TokenObjectReading.h"

// Where policies come from: the machine's registry and the token's PIN objects.

namespace {

const wchar_t* const POLICIES_KEY = L"SOFTWARE\\Holvenar\\Kestrova\\2.0\\Policies";
constexpr size_t MAX_REGISTRY_CHAR_LIST = 64;
// Later attribute versions may change what the attributes mean: such a policy is not ours to read.
constexpr CK_ULONG MAX_TOKEN_POLICY_VERSION = 3;

bool ReadPolicyNumber(const Regwrapper::CRegistryKey& key, const wchar_t* name, uint8_t& field)
{
    uint32_t value = 0;
    if (!key.ReadDword(name, value))
        return false;
    field = static_cast<uint8_t>(value & 0xFF);
    return true;
}

}  // namespace

void CPinPolicy::LoadFromRegistry(const wxString& name)
{
    *this = CPinPolicy();
    status = PIN_POLICY_STATUS_REGISTRY;

    Regwrapper::CRegistryKeyHandle policies =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, POLICIES_KEY, KEY_READ);
    if (!policies)
        return;
    Regwrapper::CRegistryKeyHandle key =
        Regwrapper::CRegistryKey::OpenSubkey(policies->GetKey(), name, KEY_READ);
    if (!key)
        return;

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
    if (key->ReadBinary(L"P4CharList", list) && list.GetSize() <= MAX_REGISTRY_CHAR_LIST)
        P4CharList = list;
    ReadPolicyNumber(*key, L"P4IsWhiteList", P4IsWhiteList);
}

std::unique_ptr<CPinPolicy> CPinPolicy::ReadFromToken(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object)
{
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    CK_ULONG versionValue = 0;
    if (!ReadNumberAttribute(functions, session, object, CKA_KV_POLICY_VERSION, versionValue) ||
        versionValue > MAX_TOKEN_POLICY_VERSION)
        return nullptr;

    auto policy = std::make_unique<CPinPolicy>();
    policy->status = PIN_POLICY_STATUS_TOKEN;
    policy->version = static_cast<uint8_t>(versionValue);
    if (policy->version == 0)
        return policy;

    policy->PoliciesEnabled = 0xFF;
    policy->P2ClassMask = 0xFF;
    std::vector<CK_ULONG> values;
    if (!ReadNumberAttributes(functions, session, object,
                              {CKA_KV_POLICY_IN_FORCE, CKA_KV_POLICY_P1_THRESHOLD, CKA_KV_POLICY_P1_CASE_SENSITIVE, CKA_KV_POLICY_P2_NB_CLASS,
                               CKA_KV_POLICY_P2_POP_MIN, CKA_KV_POLICY_P2_MIN_LEN, CKA_KV_POLICY_P3_THRESHOLD, CKA_KV_POLICY_P3_HISTORY_SIZE,
                               CKA_KV_POLICY_P3_CASE_INSENSITIVE, CKA_KV_POLICY_P3_LENGTH_NORMALIZE},
                              values))
        return nullptr;
    uint8_t* const fields[] = {&policy->inForce,       &policy->P1Threshold,   &policy->P1CaseSensitive,
                               &policy->P2NbClass,     &policy->P2PopMin,      &policy->P2MinLen,
                               &policy->P3Threshold,   &policy->P3HistorySize, &policy->P3CaseInsensitive,
                               &policy->P3LengthNormalize};
    for (size_t i = 0; i < values.size(); ++i)
        *fields[i] = static_cast<uint8_t>(values[i]);

    CByteBuffer list;
    CK_ULONG offending = 0;
    if (ReadBytesAttribute(functions, session, object, CKA_KV_POLICY_P4_CHAR_LIST, list) &&
        ReadNumberAttribute(functions, session, object, CKA_KV_POLICY_OFFENDING_CHAR, offending)) {
        policy->P4CharList = list;
        policy->offendingCharacter = static_cast<uint8_t>(offending);
    }

    if (policy->version >= 2) {
        if (!ReadNumberAttributes(functions, session, object, {CKA_KV_POLICY_ENABLED, CKA_KV_POLICY_P2_CLASS_MASK}, values))
            return nullptr;
        policy->PoliciesEnabled = static_cast<uint8_t>(values[0]);
        policy->P2ClassMask = static_cast<uint8_t>(values[1]);
    }
    if (policy->version >= 3) {
        if (!ReadNumberAttributes(functions, session, object, {CKA_KV_POLICY_P1_FULL_PIN_CHECK, CKA_KV_POLICY_P3_STRICT_ONLY,
                                  CKA_KV_POLICY_P4_IS_WHITE_LIST}, values))
            return nullptr;
        policy->P1FullPinCheck = static_cast<uint8_t>(values[0]);
        policy->P3StrictOnly = static_cast<uint8_t>(values[1]);
        policy->P4IsWhiteList = static_cast<uint8_t>(values[2]);
    }
    return policy;
}
