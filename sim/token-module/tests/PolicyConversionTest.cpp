/*
 * Checks that sim::ProgramPolicy copies each PIN rule of a sim::SimPolicy onto the CPinPolicy
 * field of the same rule, and that sim::CardPolicy carries them back. DistinctPolicy fills the
 * rules with numbers 1 to 13, so a field copied onto its neighbour shows up as a mismatch. The
 * test then compares the fourteen byte-sized pairs, then the character list with its inner zero
 * byte. Last, it checks what the return trip sets for the fields CPinPolicy lacks.
 */
#include <gtest/gtest.h>

#include "sim/token-module/PolicyConversion.h"

namespace {

sim::SimPolicy DistinctPolicy()
{
    sim::SimPolicy policy;
    // inForce false and version 2 differ from what CardPolicy is expected to give back, so the
    // last two checks can tell a carried value from a default.
    policy.inForce = false;
    policy.version = 2;
    policy.enabled = 0x0B;
    policy.p1Threshold = 1;
    policy.p1CaseSensitive = 2;
    policy.p1FullPinCheck = 3;
    policy.p2NbClass = 4;
    policy.p2PopMin = 5;
    policy.p2MinLen = 6;
    policy.p2ClassMask = 7;
    policy.p3Threshold = 8;
    policy.p3HistorySize = 9;
    policy.p3CaseInsensitive = 10;
    policy.p3LengthNormalize = 11;
    policy.p3StrictOnly = 12;
    policy.p4IsWhiteList = 13;
    // The length argument keeps the embedded zero byte; built from the literal alone, the string
    // would stop at "ab".
    policy.p4CharList = std::string("ab\0c", 4);
    return policy;
}

}  // namespace

TEST(PolicyConversion, EachRuleLandsOnItsNamesakeAndComesBack)
{
    const sim::SimPolicy card = DistinctPolicy();
    const CPinPolicy program = sim::ProgramPolicy(card);
    // Each pair holds the program's field first and the card's second; the index printed on
    // failure points into this list.
    const std::pair<uint8_t, uint8_t> pairs[] = {
        {program.PoliciesEnabled, card.enabled},
        {program.P1Threshold, card.p1Threshold},
        {program.P1CaseSensitive, card.p1CaseSensitive},
        {program.P1FullPinCheck, card.p1FullPinCheck},
        {program.P2NbClass, card.p2NbClass},
        {program.P2PopMin, card.p2PopMin},
        {program.P2MinLen, card.p2MinLen},
        {program.P2ClassMask, card.p2ClassMask},
        {program.P3Threshold, card.p3Threshold},
        {program.P3HistorySize, card.p3HistorySize},
        {program.P3CaseInsensitive, card.p3CaseInsensitive},
        {program.P3LengthNormalize, card.p3LengthNormalize},
        {program.P3StrictOnly, card.p3StrictOnly},
        {program.P4IsWhiteList, card.p4IsWhiteList},
    };
    for (size_t i = 0; i < std::size(pairs); ++i)
        EXPECT_EQ(pairs[i].first, pairs[i].second) << "rule " << i;
    // The expected buffer is also built with an explicit length, so the zero byte and the "c"
    // after it are compared too.
    EXPECT_EQ(program.P4CharList, CByteBuffer("ab\0c", 4));

    const sim::SimPolicy back = sim::CardPolicy(program);
    EXPECT_EQ(back.p4CharList, card.p4CharList);
    EXPECT_EQ(back.p3StrictOnly, card.p3StrictOnly);
    EXPECT_EQ(back.enabled, card.enabled);
    // What only the card knows is not carried by the program's policy.
    EXPECT_TRUE(back.inForce);
    // The version comes back as a default-constructed SimPolicy's, not the 2 set above.
    EXPECT_EQ(back.version, sim::SimPolicy().version);
}
