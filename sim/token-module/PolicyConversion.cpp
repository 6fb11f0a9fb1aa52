/*
 * Copies a PIN policy between the card's record and the program's class through one table of
 * paired members, so both directions stay in step. The character list has no table row and is
 * copied separately as raw bytes.
 */
#include "sim/token-module/PolicyConversion.h"

namespace sim {

namespace {

// Pointers to members let a single loop read one side and write the other, in either direction.
struct PolicyField {
    uint8_t SimPolicy::*card;
    uint8_t CPinPolicy::*program;
};

constexpr PolicyField kPolicyFields[] = {
    {&SimPolicy::enabled, &CPinPolicy::PoliciesEnabled},
    {&SimPolicy::p1Threshold, &CPinPolicy::P1Threshold},
    {&SimPolicy::p1CaseSensitive, &CPinPolicy::P1CaseSensitive},
    {&SimPolicy::p1FullPinCheck, &CPinPolicy::P1FullPinCheck},
    {&SimPolicy::p2NbClass, &CPinPolicy::P2NbClass},
    {&SimPolicy::p2PopMin, &CPinPolicy::P2PopMin},
    {&SimPolicy::p2MinLen, &CPinPolicy::P2MinLen},
    {&SimPolicy::p2ClassMask, &CPinPolicy::P2ClassMask},
    {&SimPolicy::p3Threshold, &CPinPolicy::P3Threshold},
    {&SimPolicy::p3HistorySize, &CPinPolicy::P3HistorySize},
    {&SimPolicy::p3CaseInsensitive, &CPinPolicy::P3CaseInsensitive},
    {&SimPolicy::p3LengthNormalize, &CPinPolicy::P3LengthNormalize},
    {&SimPolicy::p3StrictOnly, &CPinPolicy::P3StrictOnly},
    {&SimPolicy::p4IsWhiteList, &CPinPolicy::P4IsWhiteList},
};

}  // namespace

CPinPolicy ProgramPolicy(const SimPolicy& policy)
{
    CPinPolicy rules;
    // A field added to both structures needs only a new row in kPolicyFields, not a change here.
    for (const PolicyField& field : kPolicyFields)
        rules.*field.program = policy.*field.card;
    rules.P4CharList = CByteBuffer(policy.p4CharList.data(), policy.p4CharList.size());
    return rules;
}

SimPolicy CardPolicy(const CPinPolicy& rules)
{
    SimPolicy policy;
    for (const PolicyField& field : kPolicyFields)
        policy.*field.card = rules.*field.program;
    // Copied as bytes with an explicit size, so any byte value, zero included, survives.
    policy.p4CharList.assign(reinterpret_cast<const char*>(rules.P4CharList.Data()), rules.P4CharList.GetSize());
    return policy;
}

}  // namespace sim
