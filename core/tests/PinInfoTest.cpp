/*
 * Tests the PIN record and the policy loading behind it. It checks the days-left arithmetic
 * against fixed clocks, the record's defaults and deep copy, reading a PIN object from a token
 * created by the simulator program in "Reader A" and edited field by field, and loading a named
 * policy from a seeded registry. Each simulator test starts from a fresh token via CreateToken or
 * RunSim. It then edits single fields with EditSimPin before ReadFromToken, so every expectation
 * traces back to one edit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/PinInfo.h"
#include "core/tests/SimTokens.h"
#include "testing/SimSession.h"

namespace {

// Copies the eight characters of a YYYYMMDD text straight into the year, month and day fields
// without parsing or checking them, so texts such as "20111301" reach ComputeDaysLeft unchanged.
CK_DATE Date(const char* yyyymmdd)
{
    CK_DATE date;
    std::memcpy(date.year, yyyymmdd, 4);
    std::memcpy(date.month, yyyymmdd + 4, 2);
    std::memcpy(date.day, yyyymmdd + 6, 2);
    return date;
}

TEST(PinDaysLeft, CountWholeDaysSinceTheChange)
{
    // Used only by the far-future case; every other case carries its own clock.
    const wxDateTime now(30, wxDateTime::Apr, 2011, 12, 0, 0);
    const struct {
        const char* changed;
        wxDateTime now;
        int daysLeft;
    } cases[] = {
        {"20110420", wxDateTime(20, wxDateTime::Apr, 2011, 5, 0, 0), 90},
        {"20110420", wxDateTime(30, wxDateTime::Apr, 2011, 5, 0, 0), 80},   // 10 days and 5 hours
        {"20110420", wxDateTime(30, wxDateTime::Apr, 2011, 0, 0, 0), 80},
        {"20110420", wxDateTime(29, wxDateTime::Apr, 2011, 23, 59, 0), 81},
        {"20110101", wxDateTime(1, wxDateTime::Jun, 2011, 0, 0, 0), -61},   // expired two months ago
        // A change date in the future (a wrong clock) neither shortens the period nor expires the PIN.
        {"20110502", wxDateTime(29, wxDateTime::Apr, 2011, 23, 0, 0), 90},
        {"21000101", now, 90},
    };
    // Worked: changed 2011-04-20 with the clock at 2011-04-29 23:59 is 9 whole days, so 90 - 9 =
    // 81. From 2011-01-01 to 2011-06-01 is 31+28+31+30+31 = 151 days, so 90 - 151 = -61.
    for (const auto& c : cases) {
        // 12345 is a sentinel that each case expects ComputeDaysLeft to overwrite.
        int daysLeft = 12345;
        EXPECT_TRUE(CPinInfo::ComputeDaysLeft(Date(c.changed), 90, c.now, daysLeft)) << c.changed;
        EXPECT_EQ(daysLeft, c.daysLeft) << c.changed;
    }
}

TEST(PinDaysLeft, NoCalendarDateLeavesTheDaysAlone)
{
    const wxDateTime now(30, wxDateTime::Apr, 2011, 12, 0, 0);
    for (const char* date : {"00000000", "20111301", "2011AB01", "20110230"}) {
        // Starts at 7 so that a write would show: all zeros, month 13, non-digits and 30 February
        // must each return false and leave it at 7.
        int daysLeft = 7;
        EXPECT_FALSE(CPinInfo::ComputeDaysLeft(Date(date), 90, now, daysLeft)) << date;
        EXPECT_EQ(daysLeft, 7);
    }
}

TEST(PinInfoRecord, DefaultsAndDeepCopy)
{
    CPinInfo info;
    EXPECT_EQ(info.pinType, 16);
    // The default change date is eight '0' characters, the same text that ComputeDaysLeft refuses
    // as no calendar date.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.lastChange.year), 8), "00000000");
    EXPECT_FALSE(info.HasPolicy());

    info.policy = std::make_unique<CPinPolicy>();
    info.policy->inForce = 1;
    info.policyPresent = true;
    EXPECT_TRUE(info.HasPolicy());
    // The copy must own its own CPinPolicy: the pointers differ, and clearing inForce on the
    // original afterwards turns only the original's HasPolicy false.
    const CPinInfo copy = info;
    ASSERT_TRUE(copy.policy);
    EXPECT_NE(copy.policy.get(), info.policy.get());
    info.policy->inForce = 0;
    EXPECT_FALSE(info.HasPolicy());
    EXPECT_TRUE(copy.HasPolicy());
}

// Token 0001 (file 30303031.token) in "Reader A" (slot 0), made by one simulator process.
class SimPinInfo : public SimReaderTest {
protected:
    void CreateToken(const std::string& options)
    {
        // Every token gets the same PUK and PIN; options are spliced between them and the insert,
        // so an empty string gives the default token.
        ASSERT_EQ(m_sim.Run("create 0001 --puk 12345678 --pin 1234 " + options + " --insert 'Reader A'"), 0);
    }

    testing_support::SimSession m_sim {std::string(KESTROVA_BIN_DIR) + "/kestrova-sim"};
};

TEST_F(SimPinInfo, ReadsTheUserPinObject)
{
    ASSERT_EQ(RunSim("create 0001 --puk 12345678 --pin 123456 --pin-tries 5 --min-pin 6 --max-pin 12 "
                     "--insert 'Reader A'"),
              0);
    ASSERT_TRUE(EditSimPin("30303031", 2, "triesLeft", "4"));
    ASSERT_TRUE(EditSimPin("30303031", 2, "timeout", "300"));
    ASSERT_TRUE(EditSimPin("30303031", 2, "onPinPad", "1"));
    CPinInfo info;
    ASSERT_TRUE(info.ReadFromToken(0, KV_PIN_KIND_USER));
    EXPECT_TRUE(info.initialised);
    EXPECT_TRUE(info.pinPad);
    EXPECT_FALSE(info.locked);
    EXPECT_FALSE(info.transport);
    EXPECT_EQ(info.maxTries, 5);
    EXPECT_EQ(info.triesLeft, 4);
    EXPECT_EQ(info.minLength, 6);
    EXPECT_EQ(info.maxLength, 12);
    EXPECT_TRUE(info.timeoutKnown);
    EXPECT_EQ(info.timeout, 300);
    EXPECT_EQ(info.pinType, 16);
    EXPECT_FALSE(info.policyPresent);
    EXPECT_FALSE(info.periodSet);  // no validity period configured
}

// Each field of the PIN object lands in its own member of the record, and in no other.
TEST_F(SimPinInfo, EachAttributeFillsItsOwnMember)
{
    struct Case {
        const char* key;
        const char* value;
        std::function<void(CPinInfo&)> expect;  // the baseline record changed as the field should change it
    };
    const Case cases[] = {
        {"enrolled", "1", [](CPinInfo& info) { info.enrolled = true; }},
        {"secondFlag", "1", [](CPinInfo& info) { info.secondFlag = true; }},
        {"toBeChanged", "1", [](CPinInfo& info) { info.transport = true; }},
        {"onPinPad", "1", [](CPinInfo& info) { info.pinPad = true; }},
        {"type", "17", [](CPinInfo& info) { info.pinType = 17; }},
        {"maxTries", "9", [](CPinInfo& info) { info.maxTries = 9; info.countLow = true; }},
        {"triesLeft", "1", [](CPinInfo& info) { info.triesLeft = 1; info.countLow = info.finalTry = true; }},
        {"triesLeft", "0", [](CPinInfo& info) { info.triesLeft = 0; info.countLow = info.locked = true; }},
        {"minLen", "5", [](CPinInfo& info) { info.minLength = 5; }},
        {"maxLen", "7", [](CPinInfo& info) { info.maxLength = 7; }},
    };
    // Flattens the thirteen compared members into ints, bools becoming 0 or 1, so one EXPECT_EQ
    // shows every member that differs at once.
    const auto fields = [](const CPinInfo& info) {
        return std::vector<int> {info.enrolled, info.secondFlag, info.countLow, info.finalTry, info.locked,
                                 info.transport, info.pinPad, info.initialised, info.pinType, info.maxTries,
                                 info.triesLeft, info.minLength, info.maxLength};
    };
    CreateToken("");
    CPinInfo baseline;
    // The baseline comes from an unedited token, so each case's expectation is that token's record
    // plus exactly the lambda's change.
    ASSERT_TRUE(baseline.ReadFromToken(0, KV_PIN_KIND_USER));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Clearing the simulator and re-adding the reader and token keeps one case's edit from
        // leaking into the next case.
        ASSERT_EQ(m_sim.Run("clear"), 0);
        ASSERT_EQ(m_sim.Run("add-reader 'Reader A'"), 0);
        CreateToken("");
        ASSERT_TRUE(EditSimPin("30303031", KV_PIN_KIND_USER, c.key, c.value));
        // Some fields also move derived flags: maxTries 9 also sets countLow, triesLeft 1 adds
        // countLow and finalTry, and triesLeft 0 adds countLow and locked.
        CPinInfo expected = baseline;
        c.expect(expected);
        CPinInfo info;
        ASSERT_TRUE(info.ReadFromToken(0, KV_PIN_KIND_USER));
        EXPECT_EQ(fields(info), fields(expected));
    }
}

TEST_F(SimPinInfo, ADisabledTimeoutReadsAsMinusOne)
{
    CreateToken("");
    CPinInfo info;
    ASSERT_TRUE(info.ReadFromToken(0, KV_PIN_KIND_USER));
    // The default token has no timeout configured, which ReadFromToken reports as -1 rather than
    // 0.
    EXPECT_EQ(info.timeout, -1);
}

TEST_F(SimPinInfo, AMissingKindKeepsTheDefaults)
{
    CreateToken("");
    CPinInfo info;
    // Kind 7 is not on the token, so the read fails and the record keeps its defaults, including
    // pinType 16.
    EXPECT_FALSE(info.ReadFromToken(0, 7));
    EXPECT_FALSE(info.initialised);
    EXPECT_EQ(info.pinType, 16);
    EXPECT_FALSE(info.ReadFromToken(5, KV_PIN_KIND_USER));  // no such slot
}

TEST_F(SimPinInfo, DaysLeftOfTheValidityPeriod)
{
    CreateToken("");
    // A freshly created token carries today's date as its last change, so the whole 90 days
    // remain.
    SetValidityPeriod(90);
    CPinInfo changedToday;
    ASSERT_TRUE(changedToday.ReadFromToken(0, KV_PIN_KIND_USER));
    EXPECT_TRUE(changedToday.periodSet);
    EXPECT_EQ(changedToday.daysLeft, 90);

    // With an all-zero change date, periodSet stays true while daysLeft reads 0.
    ASSERT_TRUE(EditSimPin("30303031", 2, "lastChange", "00000000"));
    CPinInfo noDate;
    ASSERT_TRUE(noDate.ReadFromToken(0, KV_PIN_KIND_USER));
    EXPECT_TRUE(noDate.periodSet);
    EXPECT_EQ(noDate.daysLeft, 0);
}

TEST_F(SimPinInfo, ReadsTheTokenPolicy)
{
    CreateToken("--policy-set p1threshold=2,p1fullpincheck=1,p2nbclass=3,p2popmin=2,p2minlen=8,p2classmask=7,"
                "p3threshold=4,p3historysize=255,p3strictonly=1,enabled=11,p4CharList=0123456789,p4iswhitelist=1");
    CPinInfo info;
    ASSERT_TRUE(info.ReadFromToken(0, KV_PIN_KIND_USER));
    // A token that carries a policy reports pinType 1, not the default 16.
    EXPECT_EQ(info.pinType, 1);
    ASSERT_TRUE(info.policyPresent);
    ASSERT_TRUE(info.HasPolicy());
    const CPinPolicy& policy = *info.policy;
    EXPECT_EQ(policy.status, PIN_POLICY_STATUS_TOKEN);
    EXPECT_EQ(policy.version, 3);
    EXPECT_EQ(policy.PoliciesEnabled, 11);
    EXPECT_EQ(policy.P1Threshold, 2);
    EXPECT_EQ(policy.P1FullPinCheck, 1);
    EXPECT_EQ(policy.P2NbClass, 3);
    EXPECT_EQ(policy.P2PopMin, 2);
    EXPECT_EQ(policy.P2MinLen, 8);
    EXPECT_EQ(policy.P2ClassMask, 7);
    EXPECT_EQ(policy.P3Threshold, 4);
    EXPECT_EQ(policy.P3HistorySize, 255);
    EXPECT_EQ(policy.P3StrictOnly, 1);
    EXPECT_EQ(policy.P4IsWhiteList, 1);
    EXPECT_EQ(policy.P4CharList, CByteBuffer("0123456789"));
}

TEST_F(SimPinInfo, OlderPolicyVersionsKeepTheirDefaults)
{
    CreateToken("--policy-set version=1,p1threshold=3");
    // The token's enabled field is set to 1, yet 0xFF is expected below because version 1 does not
    // read it.
    ASSERT_TRUE(EditSimPin("30303031", 2, "policy.enabled", "1"));
    CPinInfo info;
    ASSERT_TRUE(info.ReadFromToken(0, KV_PIN_KIND_USER));
    ASSERT_TRUE(info.policyPresent);
    EXPECT_EQ(info.policy->P1Threshold, 3);
    EXPECT_EQ(info.policy->PoliciesEnabled, 0xFF);  // not read below version 2
    EXPECT_EQ(info.policy->P2ClassMask, 0xFF);
}

TEST_F(SimPinInfo, AnUnknownPolicyVersionGivesNoPolicy)
{
    CreateToken("--policy-set p1threshold=1");
    ASSERT_TRUE(EditSimPin("30303031", 2, "policy.version", "4"));
    CPinInfo info;
    ASSERT_TRUE(info.ReadFromToken(0, KV_PIN_KIND_USER));
    // The PIN type still reads 1 even though the unknown version drops the policy itself.
    EXPECT_EQ(info.pinType, 1);
    EXPECT_FALSE(info.policyPresent);
    EXPECT_FALSE(info.policy);
}

TEST_F(SimPinInfo, APolicyNotInForceIsHeldButDoesNotCount)
{
    CreateToken("--policy-set p1threshold=1");
    ASSERT_TRUE(EditSimPin("30303031", 2, "policy.inForce", "0"));
    CPinInfo info;
    ASSERT_TRUE(info.ReadFromToken(0, KV_PIN_KIND_USER));
    EXPECT_TRUE(info.policyPresent);
    EXPECT_FALSE(info.HasPolicy());
}

class RegistryPolicy : public registry_test::RegistryTest {};

TEST_F(RegistryPolicy, ReadsTheNamedPolicy)
{
    // Strict sets most fields; Loose holds only a 70-byte character list, which tests both missing
    // values and the list's length limit.
    Seed(RegistryFile("[" + PRODUCT_KEY_32 + "\\Policies\\Strict]\n"
                      "\"PoliciesEnabled\"=dword:00000003\n\"P1Threshold\"=dword:00000102\n\"P2NbClass\"=dword:00000002\n"
                      "\"P2ClassMask\"=dword:0000000f\n\"P3HistorySize\"=dword:000000ff\n"
                      "\"P4CharList\"=hex:41,42,43\n\"P4IsWhiteList\"=dword:00000001\n"
                      "[" + PRODUCT_KEY_32 + "\\Policies\\Loose]\n\"P4CharList\"=hex:" +
                      HexList(CByteBuffer(std::string(70, 'x').c_str())) + "\n"));
    CPinPolicy strict;
    strict.LoadFromRegistry("Strict");
    EXPECT_EQ(strict.status, PIN_POLICY_STATUS_REGISTRY);
    EXPECT_EQ(strict.PoliciesEnabled, 3);
    EXPECT_EQ(strict.P1Threshold, 2);  // the low byte of the number
    EXPECT_EQ(strict.P2NbClass, 2);
    EXPECT_EQ(strict.P2ClassMask, 0x0F);
    EXPECT_EQ(strict.P3HistorySize, 255);
    EXPECT_EQ(strict.P4CharList, CByteBuffer("ABC"));
    EXPECT_EQ(strict.P4IsWhiteList, 1);
    // A registry load leaves inForce at 0.
    EXPECT_EQ(strict.inForce, 0);

    CPinPolicy loose;
    loose.LoadFromRegistry("Loose");
    EXPECT_EQ(loose.PoliciesEnabled, 0xFF);  // missing: every group
    EXPECT_EQ(loose.P2ClassMask, 0xFF);
    EXPECT_TRUE(loose.P4CharList.IsEmpty());  // longer than 64 bytes

    CPinPolicy missing;
    missing.LoadFromRegistry("Nothing");
    EXPECT_EQ(missing.status, PIN_POLICY_STATUS_REGISTRY);
    // A missing key differs from missing values: it gives PoliciesEnabled 0, while Loose's missing
    // value gives 0xFF.
    EXPECT_EQ(missing.PoliciesEnabled, 0);
}

}  // namespace
