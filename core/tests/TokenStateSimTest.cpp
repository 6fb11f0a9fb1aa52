/*
 * Tests CTokenState against tokens in a simulated reader and against hand-built token information.
 * The SimTokenState fixture creates a token in slot 0 through the simulator's command line,
 * optionally edits the token's file, and then reads it by one of two routes. Refreshed uses
 * RefreshFromSlot. FilledAsTheMonitorDoes calls C_GetTokenInfo, then SetFromTokenInfo, then
 * ApplyTokenStateCode. The StateCode cases require both routes to agree on the state code and the
 * label. The ModelFlags cases fill a CK_TOKEN_INFO by hand for a slot without a token, so only the
 * model text and the token flags decide the model and PIN fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "core/CryptokiLibrary.h"
#include "core/TokenState.h"
#include "core/VendorDefs.h"
#include "core/tests/SimTokens.h"

namespace {

const std::string SERIAL_A = "30303031";  // "0001" in hexadecimal, the token file's name

// Tokens of model IBM JCOP41 Standard in "Reader A" (slot 0).
class SimTokenState : public SimReaderTest {
protected:
    // Options are placed before --insert so that they belong to the create command; the token
    // always gets serial 0001, label Alice and the same model.
    static void CreateToken(const std::string& options)
    {
        ASSERT_EQ(RunSim("create 0001 --label Alice --model 19C10400000D0000 " + options + " --insert 'Reader A'"), 0);
    }

    // A new record each call, so nothing from an earlier read can carry over.
    static CTokenState Refreshed()
    {
        CTokenState state;
        state.RefreshFromSlot(0);
        return state;
    }

    // The token monitor's way: token information, fill, then the state code.
    static CTokenState FilledAsTheMonitorDoes()
    {
        CK_TOKEN_INFO info;
        // The return value is only expected, not asserted, so the fill still runs and the mismatch
        // is reported next to any field failures.
        EXPECT_EQ(GetCryptokiLibrary()->GetFunctionList()->C_GetTokenInfo(0, &info), static_cast<CK_RV>(CKR_OK));
        CTokenState state;
        state.SetFromTokenInfo(info, 0);
        state.ApplyTokenStateCode(info);
        return state;
    }
};

TEST_F(SimTokenState, AnInitialisedTokenFillsTheRecord)
{
    CreateToken("--puk 12345678 --pin 1234 --signature-pin 5678");
    const CTokenState state = Refreshed();
    EXPECT_EQ(state.state, TOKEN_STATE_OPERATIONAL);
    EXPECT_TRUE(state.valid);
    EXPECT_EQ(state.slotId, 0u);
    EXPECT_EQ(state.labelText, "Alice");
    EXPECT_EQ(state.manufacturerText, "Holvenar");
    EXPECT_EQ(state.modelText, "19C10400000D0000");
    EXPECT_EQ(state.serialText, "0001");
    // PKCS#11 pads the serial number field to 16 characters with spaces, while serialText holds
    // the trimmed form.
    EXPECT_EQ(state.rawSerial, CByteBuffer("0001            "));
    // The label field is the fixed 32 bytes of CK_TOKEN_INFO, whatever the label's length.
    EXPECT_EQ(state.rawLabel.GetSize(), 32u);
    EXPECT_EQ(state.cardModelName, "IBM JCOP41 Standard");
    EXPECT_EQ(state.profileName, "Default profile");
    EXPECT_TRUE(state.modelFamily19);
    EXPECT_TRUE(state.modelFamily18or19);
    EXPECT_FALSE(state.biometricModel);
    EXPECT_TRUE(state.wipeable);

    ASSERT_TRUE(state.userPin.has_value());
    ASSERT_TRUE(state.puk.has_value());
    EXPECT_TRUE(state.userPinInfoRead);
    EXPECT_TRUE(state.userPinInitialised);
    EXPECT_TRUE(state.tokenInitialised);
    EXPECT_TRUE(state.timeoutReadable);
    EXPECT_TRUE(state.pinUsable);
    EXPECT_FALSE(state.locked);
    EXPECT_TRUE(state.pukUsable);
    // A signature PIN that no token policy governs is known, not held.
    EXPECT_TRUE(state.hasSignaturePin);
    EXPECT_FALSE(state.signaturePin.has_value());
    EXPECT_FALSE(state.hasPinPolicy);
    EXPECT_FALSE(state.hasFingerprints);
    EXPECT_TRUE(state.enrolmentOpen);
    EXPECT_GT(state.rsaMaxKeySize, 0u);
    // No validity period is set for this token, so the PIN never runs out.
    EXPECT_EQ(state.GetPinDaysLeft(), PIN_DAYS_UNLIMITED);
}

// One state-code case: how the token is created, what is then changed in its file, the validity
// period, and the expected state and label.
struct StateCase {
    const char* name;
    const char* options;                         // kestrova-sim create options
    std::function<void()> change;                // then, to the token's file
    int period;                                  // PIN validity period in days, 0 for none
    TokenState expected;
    const char* label;
};

// Lets GoogleTest name each case in its output by its name field instead of printing the struct's
// bytes, including the std::function.
void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class StateCode : public SimTokenState, public testing::WithParamInterface<StateCase> {};

TEST_P(StateCode, IsTheSameWhicheverWayTheTokenIsRead)
{
    const StateCase& c = GetParam();
    CreateToken(c.options);
    // The change runs before the period is set; a period of 0 leaves the token with no validity
    // period.
    c.change();
    if (c.period)
        SetValidityPeriod(c.period);
    // Both routes read the same token, and each must produce the same state code and label.
    for (const CTokenState& state : {Refreshed(), FilledAsTheMonitorDoes()}) {
        EXPECT_EQ(state.state, c.expected);
        EXPECT_EQ(state.labelText, c.label);
    }
}

const std::function<void()> NOTHING = [] {};
// Sets triesLeft to 0 on PIN record 2 only; BOTH_LOCKED also zeroes record 1.
const std::function<void()> USER_PIN_LOCKED = [] { ASSERT_TRUE(EditSimPin(SERIAL_A, 2, "triesLeft", "0")); };
const std::function<void()> BOTH_LOCKED = [] {
    ASSERT_TRUE(EditSimPin(SERIAL_A, 2, "triesLeft", "0"));
    ASSERT_TRUE(EditSimPin(SERIAL_A, 1, "triesLeft", "0"));
};
// Puts the last change far outside a 90-day period, so the cases that pass 90 see the PIN as
// expired.
const std::function<void()> CHANGED_LONG_AGO = [] { ASSERT_TRUE(EditSimPin(SERIAL_A, 2, "lastChange", "20000101")); };
// Both edits together; the expected result shows that a lock takes precedence over expiry.
const std::function<void()> LOCKED_AND_OLD = [] {
    BOTH_LOCKED();
    CHANGED_LONG_AGO();
};

// The blank token reports its own label instead of Alice, and the first locked case stays
// operational.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateCode,
    testing::Values(StateCase{"operational", "--puk 12345678 --pin 1234", NOTHING, 90, TOKEN_STATE_OPERATIONAL, "Alice"},
                    StateCase{"blank", "--blank", NOTHING, 0, TOKEN_STATE_BLANK, "Blank Token"},
                    // With the PUK still usable the token is not locked.
                    StateCase{"user PIN locked", "--puk 12345678 --pin 1234", USER_PIN_LOCKED, 0,
                              TOKEN_STATE_OPERATIONAL, "Alice"},
                    StateCase{"PIN and PUK locked", "--puk 12345678 --pin 1234", BOTH_LOCKED, 0, TOKEN_STATE_LOCKED,
                              "Alice"},
                    StateCase{"expired", "--puk 12345678 --pin 1234", CHANGED_LONG_AGO, 90, TOKEN_STATE_EXPIRED,
                              "Alice"},
                    StateCase{"locked and expired", "--puk 12345678 --pin 1234", LOCKED_AND_OLD, 90,
                              TOKEN_STATE_LOCKED, "Alice"}));

TEST_F(SimTokenState, AnUnrecognisedTokenIsPresentAndUnknown)
{
    // The token is created with --unknown.
    CreateToken("--unknown");
    const CTokenState state = Refreshed();
    EXPECT_EQ(state.state, TOKEN_STATE_PRESENT);
    // The token is in the slot but not recognised: it gets a fixed label and valid stays false.
    EXPECT_EQ(state.labelText, "Unknown Token");
    EXPECT_EQ(state.slotId, 0u);
    EXPECT_FALSE(state.valid);
}

TEST_F(SimTokenState, AnEmptyReaderIsAbsentAndNamedByTheReader)
{
    const CTokenState state = Refreshed();
    EXPECT_EQ(state.state, TOKEN_STATE_ABSENT);
    // With no token in the slot, the reader's name becomes the label.
    EXPECT_EQ(state.labelText, "Reader A");
    EXPECT_FALSE(state.valid);
}

TEST_F(SimTokenState, AnUnreadableSlotLeavesTheRecordReset)
{
    CTokenState state;
    // Slot 77 does not exist, so the read fails early.
    state.RefreshFromSlot(77);
    EXPECT_EQ(state.state, TOKEN_STATE_RESET);
    // The record keeps its reset defaults: slotId stays 0 rather than 77, the profile name is "-",
    // and pinUsable is true.
    EXPECT_EQ(state.slotId, 0u);
    EXPECT_EQ(state.profileName, "-");
    EXPECT_TRUE(state.pinUsable);
}

TEST_F(SimTokenState, ARefreshKeepsNothingOfTheEarlierToken)
{
    // The policy option makes hasPinPolicy true, so the second read shows that this flag, and
    // every optional record, is cleared.
    CreateToken("--puk 12345678 --pin 1234 --policy-set p1threshold=1");
    CTokenState state = Refreshed();
    ASSERT_TRUE(state.userPin.has_value());
    ASSERT_TRUE(state.hasPinPolicy);

    ASSERT_EQ(RunSim("remove 'Reader A'"), 0);
    // The blank token 0002 goes into the same reader, and the same state object is refreshed.
    ASSERT_EQ(RunSim("create 0002 --blank --insert 'Reader A'"), 0);
    state.RefreshFromSlot(0);
    EXPECT_EQ(state.state, TOKEN_STATE_BLANK);
    EXPECT_FALSE(state.userPin.has_value());
    EXPECT_FALSE(state.puk.has_value());
    EXPECT_FALSE(state.userPinInfoRead);
    EXPECT_FALSE(state.hasPinPolicy);
    EXPECT_FALSE(state.timeoutReadable);
    EXPECT_EQ(state.serialText, "0002");
}

TEST_F(SimTokenState, FingerprintEntriesStopAtTheFirstMissingKind)
{
    CreateToken("--puk 12345678 --pin 1234");
    // Records of kinds 3, 4 and 6 are added; kind 5 is absent, so the scan stops and kind 6 is
    // never read.
    ASSERT_TRUE(AppendToSimToken(SERIAL_A, "\n[pin]\nkind=3\nobjectId=100\ninitialised=1\ntype=22\n"
                                           "\n[pin]\nkind=4\nobjectId=101\ninitialised=1\nenrolled=1\ntype=23\n"
                                           "\n[pin]\nkind=6\nobjectId=102\ninitialised=1\ntype=20\n"));
    const CTokenState state = Refreshed();
    ASSERT_EQ(state.fingerprints.size(), 2u);
    EXPECT_EQ(state.fingerprints[0].pinType, 22);
    EXPECT_EQ(state.fingerprints[1].pinType, 23);
    EXPECT_TRUE(state.hasFingerprints);
    // The enrolled flag on the kind 4 record sets fingerprintEnrolled, which closes enrolment.
    EXPECT_TRUE(state.biometricEntries);
    EXPECT_TRUE(state.fingerprintEnrolled);
    EXPECT_FALSE(state.enrolmentOpen);
}

// Every field of the record, for comparing two reads of one PIN object.
std::string PinFields(const CPinInfo& pin)
{
    // The flags are written as 0 or 1 digits with no separators, so any flip changes the string.
    std::ostringstream text;
    text << pin.enrolled << pin.secondFlag << pin.countLow << pin.finalTry << pin.locked << pin.transport
         << pin.timeoutKnown << pin.pinPad << pin.initialised << pin.policyPresent << " type " << pin.pinType
         << " tries " << pin.triesLeft << "/" << pin.maxTries << " length " << pin.minLength << "-" << pin.maxLength
         << " timeout " << pin.timeout << " changed "
         << std::string(reinterpret_cast<const char*>(&pin.lastChange), sizeof pin.lastChange) << " policy "
         << pin.HasPolicy() << " days " << pin.periodSet << pin.daysLeft;
    return text.str();
}

// The fill finds all PIN objects in one search: each kind must still get its own object, as a
// search for that kind alone finds it.
TEST_F(SimTokenState, EachPinKindGetsItsOwnObject)
{
    CreateToken("--puk 12345678 --pin 1234 --signature-pin 5678 --policy-set p1threshold=1 --fingers 3 "
                "--offline-key 00112233445566778899aabbccddeeff0011223344556677");
    // One try left on record 2 sets userPinFinalTry; the PUK keeps its tries.
    ASSERT_TRUE(EditSimPin(SERIAL_A, 2, "triesLeft", "1"));
    const CTokenState state = Refreshed();
    // Reads one kind alone from slot 0 and requires the record filled by the combined search to
    // match it in every field.
    const auto expectSame = [](const std::optional<CPinInfo>& filled, CK_ULONG kind) {
        CPinInfo alone;
        ASSERT_TRUE(alone.ReadFromToken(0, kind)) << "kind " << kind;
        ASSERT_TRUE(filled.has_value()) << "kind " << kind;
        EXPECT_EQ(PinFields(*filled), PinFields(alone)) << "kind " << kind;
    };
    expectSame(state.puk, KV_PIN_KIND_PUK);
    expectSame(state.userPin, KV_PIN_KIND_USER);
    expectSame(state.signaturePin, KV_PIN_KIND_SIGNATURE);
    expectSame(state.credentialPin, KV_PIN_KIND_OFFLINE_CREDENTIAL);
    ASSERT_EQ(state.fingerprints.size(), 3u);
    // Fingerprint kinds run consecutively from KV_PIN_KIND_FINGER_FIRST; --fingers 3 created three
    // of them.
    for (CK_ULONG i = 0; i < state.fingerprints.size(); ++i)
        expectSame(state.fingerprints[i], KV_PIN_KIND_FINGER_FIRST + i);
    EXPECT_TRUE(state.userPinFinalTry);
    EXPECT_FALSE(state.pukFinalTry);
}

TEST_F(SimTokenState, AFingerprintKeepsAPinlessTokenUsable)
{
    CreateToken("--puk 12345678 --pin 1234");
    // Record 2 locked leaves no usable PIN.
    ASSERT_TRUE(EditSimPin(SERIAL_A, 2, "triesLeft", "0"));
    CTokenState state = Refreshed();
    EXPECT_FALSE(state.pinUsable);
    // Adding one initialised fingerprint record makes the token usable again without unlocking the
    // PIN.
    ASSERT_TRUE(AppendToSimToken(SERIAL_A, "\n[pin]\nkind=3\nobjectId=100\ninitialised=1\ntype=22\n"));
    state = Refreshed();
    EXPECT_TRUE(state.pinUsable);
}

TEST_F(SimTokenState, ASignaturePinUnderATokenPolicyIsHeld)
{
    CreateToken("--puk 12345678 --pin 1234 --signature-pin 5678 --policy-set p1threshold=1");
    const CTokenState state = Refreshed();
    // Compare the first test: the same signature PIN without a policy is only known, through
    // hasSignaturePin.
    ASSERT_TRUE(state.signaturePin.has_value());
    EXPECT_TRUE(state.signaturePin->HasPolicy());
    EXPECT_TRUE(state.hasPinPolicy);
}

// The model and token-flag rules, from token information alone: the slot has no token, so
// every PIN record is missing and the token flags stand in for them.
struct ModelCase {
    const char* model;
    const char* label;
    CK_FLAGS flags;
    std::function<void(const CTokenState&)> check;
};

void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.model << " \"" << c.label << "\"";
}

class ModelFlags : public testing::TestWithParam<ModelCase> {};

TEST_P(ModelFlags, FollowTheModelFieldAndTheTokenFlags)
{
    const ModelCase& c = GetParam();
    // Zeroing first leaves every field not set below, and the flags that are not given, at zero.
    CK_TOKEN_INFO info{};
    // The label is space-padded as PKCS#11 requires, so labels must fit in 32 characters.
    std::memset(info.label, ' ', sizeof info.label);
    std::memcpy(info.label, c.label, std::strlen(c.label));
    // Exactly the field's size is copied, so each model string must have at least 16 characters.
    std::memcpy(info.model, c.model, sizeof info.model);
    std::memset(info.serialNumber, ' ', sizeof info.serialNumber);
    info.flags = c.flags;
    CTokenState state;
    // Slot 99 has no token, so no PIN record is read and the token flags decide the PIN fields.
    state.SetFromTokenInfo(info, 99);
    EXPECT_FALSE(state.userPinInfoRead);
    c.check(state);
}

// Both flags are needed for an initialised user PIN; the last case leaves out
// CKF_USER_PIN_INITIALIZED.
constexpr CK_FLAGS INITIALISED = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED;

// Cases vary one model character or flag at a time. The model strings ending C0 or c0 must not be
// wipeable, so the check ignores case, while C1 is wipeable.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelFlags,
    testing::Values(
        ModelCase{"19C1040000040000", "x", INITIALISED,
                  [](const CTokenState& s) {
                      EXPECT_FALSE(s.biometricModel);
                      EXPECT_TRUE(s.modelFamily19);
                      EXPECT_TRUE(s.modelFamily18or19);
                  }},
        ModelCase{"18C1000000040000", "x", INITIALISED,
                  [](const CTokenState& s) {
                      EXPECT_TRUE(s.biometricModel);
                      EXPECT_FALSE(s.modelFamily19);
                      EXPECT_TRUE(s.modelFamily18or19);
                      EXPECT_EQ(s.cardModelName, "IBM JCOP20 Biometric");
                  }},
        ModelCase{"3384110107040000", "x", INITIALISED,
                  [](const CTokenState& s) {
                      EXPECT_FALSE(s.biometricModel);
                      EXPECT_TRUE(s.modelFamily33);
                  }},
        ModelCase{"32841101070000C0", "x", INITIALISED, [](const CTokenState& s) { EXPECT_FALSE(s.wipeable); }},
        ModelCase{"32841101070000c0", "x", INITIALISED, [](const CTokenState& s) { EXPECT_FALSE(s.wipeable); }},
        ModelCase{"32841101070000C1", "x", INITIALISED, [](const CTokenState& s) { EXPECT_TRUE(s.wipeable); }},
        ModelCase{"0102030405060708", "x", INITIALISED,
                  [](const CTokenState& s) { EXPECT_EQ(s.cardModelName, "Unknown card model or legacy card"); }},
        // A utility model whose label says so has no usable PUK: a locked PIN locks the token.
        // Model characters 1, 4, 5 and 6 make a utility model.
        ModelCase{"C0001U0000000000", "My Utility token", INITIALISED | CKF_USER_PIN_LOCKED,
                  [](const CTokenState& s) {
                      // The utility-C flag together with the utility label leaves no usable PUK,
                      // so a locked user PIN locks the whole token even though the PUK is not
                      // locked.
                      EXPECT_TRUE(s.utilityModelC);
                      EXPECT_TRUE(s.utilityModel);
                      EXPECT_FALSE(s.pukUsable);
                      EXPECT_TRUE(s.userPinLocked);
                      EXPECT_FALSE(s.pukLocked);
                      EXPECT_TRUE(s.locked);
                      EXPECT_FALSE(s.pinUsable);
                  }},
        ModelCase{"C0001T0000000000", "My utility token", INITIALISED,
                  [](const CTokenState& s) { EXPECT_TRUE(s.pukUsable); }},
        ModelCase{"ABT11U0000000000", "Utility", INITIALISED,
                  [](const CTokenState& s) {
                      // Changing the fifth character from 1 to 0 in the next case clears
                      // utilityModelT, and a U at the fourth position instead of the sixth does
                      // not set utilityModelC.
                      EXPECT_TRUE(s.utilityModelT);
                      EXPECT_FALSE(s.utilityModelC);
                      EXPECT_FALSE(s.pukUsable);
                  }},
        ModelCase{"ABT10U0000000000", "Utility", INITIALISED,
                  [](const CTokenState& s) { EXPECT_FALSE(s.utilityModelT); }},
        ModelCase{"C01U000000000000", "Utility", INITIALISED,
                  [](const CTokenState& s) { EXPECT_FALSE(s.utilityModelC); }},
        ModelCase{"0000000000000000", "x",
                  CKF_TOKEN_INITIALIZED | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_SO_PIN_COUNT_LOW |
                      CKF_SO_PIN_FINAL_TRY | CKF_SO_PIN_LOCKED | CKF_USER_PIN_TO_BE_CHANGED |
                      CKF_PROTECTED_AUTHENTICATION_PATH | CKF_WRITE_PROTECTED,
                  [](const CTokenState& s) {
                      // Each CKF_USER_PIN and CKF_SO_PIN flag maps to its user PIN or PUK field,
                      // and CKF_USER_PIN_TO_BE_CHANGED sets transportPin.
                      EXPECT_TRUE(s.userPinCountLow);
                      EXPECT_TRUE(s.userPinFinalTry);
                      EXPECT_TRUE(s.pukCountLow);
                      EXPECT_TRUE(s.pukFinalTry);
                      EXPECT_TRUE(s.pukLocked);
                      EXPECT_TRUE(s.transportPin);
                      // Without CKF_USER_PIN_INITIALIZED the PIN is not initialised and so not
                      // usable.
                      EXPECT_FALSE(s.userPinInitialised);
                      EXPECT_FALSE(s.pinUsable);
                      // CKF_LOGIN_REQUIRED is not among the flags given.
                      EXPECT_FALSE(s.loginRequired);
                      EXPECT_TRUE(s.protectedAuthPath);
                      EXPECT_TRUE(s.writeProtected);
                      // A protected authentication path on its own does not mean the user PIN is
                      // entered on a PIN pad.
                      EXPECT_FALSE(s.userPinOnPinPad);
                  }}));

}  // namespace
