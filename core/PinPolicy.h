#pragma once

#include <cstdint>
#include <memory>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include "core/ByteBuffer.h"
#include "core/VendorDefs.h"

// Where a policy came from.
constexpr int32_t PIN_POLICY_STATUS_DEFAULT = -2;
constexpr int32_t PIN_POLICY_STATUS_REGISTRY = -3;
constexpr int32_t PIN_POLICY_STATUS_TOKEN = -4;

// The rules a new PIN must satisfy: four groups (distance between consecutive characters,
// character classes, history of earlier PINs, character restriction), from the machine's
// registry or from the token itself. Only the card can test the history; the other three
// groups are also checked here before anything reaches the card. Verdicts are status words
// in the smart-card convention: KV_SW_PIN_ACCEPTED (0x9000) passes, 0x64xx names the rule
// group that refused the PIN and carries a small number.
class CPinPolicy {
public:
    CPinPolicy() = default;
    CPinPolicy(const CPinPolicy&) = default;
    CPinPolicy& operator=(const CPinPolicy&) = default;
    ~CPinPolicy() = default;

    // The named policy under the product's "Policies" key; defaults when it cannot be read.
    void LoadFromRegistry(const wxString& name);

    // The policy held on a token's PIN object, or null when it cannot be read or its
    // attribute version is unknown to us.
    static std::unique_ptr<CPinPolicy> ReadFromToken(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);

    wxString DescribeDistanceRule() const;
    wxString DescribeClassRule() const;
    wxString DescribeHistoryRule() const;
    wxString DescribeRestrictionRule() const;

    uint32_t CheckDistance(const CByteBuffer& pin) const;
    uint32_t CheckClasses(const CByteBuffer& pin) const;
    // Also remembers the refused character as the offending character.
    uint32_t CheckRestriction(const CByteBuffer& pin);

    // The message for a status word of the card or of a local check. The card's own verdict
    // comes without the PIN: then pass an empty buffer.
    wxString ExplainPinPolicyStatus(uint32_t status, const CByteBuffer& pin = CByteBuffer()) const;

    // 1 low, 2 medium, 3 high.
    int GetToleranceLevel() const;

    uint8_t inForce = 0;
    uint8_t version = 0;
    uint8_t PoliciesEnabled = 0;
    uint8_t P1Threshold = 0;
    uint8_t P1CaseSensitive = 0;
    uint8_t P1FullPinCheck = 0;
    uint8_t P2NbClass = 0;
    uint8_t P2PopMin = 0;
    uint8_t P2MinLen = 0;
    uint8_t P2ClassMask = 0;
    uint8_t P3Threshold = 0;
    uint8_t P3HistorySize = 0;
    uint8_t P3CaseInsensitive = 0;
    uint8_t P3LengthNormalize = 0;
    uint8_t P3StrictOnly = 0;
    CByteBuffer P4CharList;
    uint8_t offendingCharacter = 0;
    uint8_t P4IsWhiteList = 0;
    int32_t status = PIN_POLICY_STATUS_DEFAULT;

private:
    wxString DescribeClassUse(const CByteBuffer& pin) const;
};
