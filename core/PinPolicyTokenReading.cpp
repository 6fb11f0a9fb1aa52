/*
 * Builds a CPinPolicy from the attributes of a token's PIN object through the Cryptoki function
 * list. ReadFromToken reads the policy version first and returns null when that read fails or the
 * version is above 3. Version 0 returns a policy with only status and version set. Otherwise it
 * reads the base attributes in one call, then the character list when it and the offending
 * character are both present, then the attributes added by versions 2 and 3. A failed required
 * read returns null, never a partial policy.
 */
#include "core/PinPolicy.h"

#include <vector>

#include "core/CryptokiLibrary.h"
#include "core/TokenObjectReading.h"

// The policy a token's PIN object carries. Apart from the registry reading, which the token
// module links as well: a module must not pull in the program's module loader and its
// message boxes.

namespace {

// Later attribute versions may change what the attributes mean: such a policy is not ours to read.
constexpr CK_ULONG MAX_TOKEN_POLICY_VERSION = 3;

}  // namespace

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

    // These attributes do not exist before version 2, so a version 1 policy keeps all bits set
    // here. The version 2 block below overwrites them.
    policy->PoliciesEnabled = 0xFF;
    policy->P2ClassMask = 0xFF;
    std::vector<CK_ULONG> values;
    if (!ReadNumberAttributes(functions, session, object,
                              {CKA_KV_POLICY_IN_FORCE, CKA_KV_POLICY_P1_THRESHOLD, CKA_KV_POLICY_P1_CASE_SENSITIVE, CKA_KV_POLICY_P2_NB_CLASS,
                               CKA_KV_POLICY_P2_POP_MIN, CKA_KV_POLICY_P2_MIN_LEN, CKA_KV_POLICY_P3_THRESHOLD, CKA_KV_POLICY_P3_HISTORY_SIZE,
                               CKA_KV_POLICY_P3_CASE_INSENSITIVE, CKA_KV_POLICY_P3_LENGTH_NORMALIZE},
                              values))
        return nullptr;
    // The order matches the attribute list above one for one: values[i] goes to fields[i]. A new
    // attribute must go in at the same position in both lists.
    uint8_t* const fields[] = {&policy->inForce,       &policy->P1Threshold,   &policy->P1CaseSensitive,
                               &policy->P2NbClass,     &policy->P2PopMin,      &policy->P2MinLen,
                               &policy->P3Threshold,   &policy->P3HistorySize, &policy->P3CaseInsensitive,
                               &policy->P3LengthNormalize};
    for (size_t i = 0; i < values.size(); ++i)
        *fields[i] = static_cast<uint8_t>(values[i]);

    CByteBuffer list;
    CK_ULONG offending = 0;
    // The list and the offending character are optional together. If either is missing, both stay
    // at their defaults and the policy is still returned.
    if (ReadBytesAttribute(functions, session, object, CKA_KV_POLICY_P4_CHAR_LIST, list) &&
        ReadNumberAttribute(functions, session, object, CKA_KV_POLICY_OFFENDING_CHAR, offending)) {
        policy->P4CharList = list;
        policy->offendingCharacter = static_cast<uint8_t>(offending);
    }

    if (policy->version >= 2) {
        // The values vector is reused, so its indices refer to this call's two attributes. This
        // holds for the version 3 block as well.
        if (!ReadNumberAttributes(functions, session, object, {CKA_KV_POLICY_ENABLED, CKA_KV_POLICY_P2_CLASS_MASK}, values))
            return nullptr;
        policy->PoliciesEnabled = static_cast<uint8_t>(values[0]);
        policy->P2ClassMask = static_cast<uint8_t>(values[1]);
    }
    // A version 3 policy runs both blocks, version 2's first.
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
