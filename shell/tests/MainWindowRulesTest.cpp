/*
 * Tests the main window's rules for showing token state. Covered are each state's row text, icon
 * and selection, the PIN-expiry warning text by days left, the notices that a shared TokenNotices
 * record hands out once per change, caption joining, and JudgeToken's verdicts. Each test runs a
 * table of cases or steps through the function and compares every field. In the notices test one
 * record carries over from step to step, so each step's expected answer depends on the steps
 * before it.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "core/TokenState.h"
#include "shell/MainWindowRules.h"

namespace {

TEST(RowAppearanceFor, GivesTextIconAndSelectionPerState)
{
    struct Case {
        int state;
        bool listed;
        std::string text;
        int icon;
        bool select;
    };
    // TOKEN_STATE_RESET and the out-of-range value 42 both read as "undetermined" with the
    // empty-reader icon but stay listed. Only TOKEN_STATE_UNDETERMINED itself gets no row.
    const Case cases[] = {
        {TOKEN_STATE_ABSENT, true, "absent", ROW_ICON_EMPTY_READER, false},
        {TOKEN_STATE_PRESENT, true, "present", ROW_ICON_FULL_READER, true},
        {TOKEN_STATE_OPERATIONAL, true, "operational", ROW_ICON_FULL_READER, true},
        {TOKEN_STATE_BLANK, true, "uninitialised", ROW_ICON_FULL_READER, true},
        {TOKEN_STATE_LOCKED, true, "locked", ROW_ICON_LOCKED, true},
        {TOKEN_STATE_RESET, true, "undetermined", ROW_ICON_EMPTY_READER, false},
        {TOKEN_STATE_UNDETERMINED, false, "undetermined", ROW_ICON_EMPTY_READER, false},
        {TOKEN_STATE_EXPIRED, true, "expired", ROW_ICON_LOCKED, false},
        {42, true, "undetermined", ROW_ICON_EMPTY_READER, false},
    };
    for (const Case& c : cases) {
        // Tags any failure with the state number so the failing table entry can be found.
        SCOPED_TRACE(c.state);
        const RowAppearance row = RowAppearanceFor(c.state);
        EXPECT_EQ(row.listed, c.listed);
        // Wrapping statusText in std::string makes the comparison by text.
        EXPECT_EQ(std::string(row.statusText), c.text);
        EXPECT_EQ(row.icon, c.icon);
        EXPECT_EQ(row.selectOnChange, c.select);
    }
}

// A token whose user PIN is locked says "locked", whether or not its PUK can unlock it, unless a
// finger still logs in.
TEST(RowAppearanceFor, SaysLockedForAUserPinThatIsLocked)
{
    struct Case {
        const char* what;
        TokenState state;
        bool userPinLocked;
        bool pinUsable;
        std::string text;
        int icon;
    };
    // A locked user PIN shows "locked" only when pinUsable is false. The expired state keeps its
    // own text even with the PIN locked.
    const Case cases[] = {
        {"PIN usable", TOKEN_STATE_OPERATIONAL, false, true, "operational", ROW_ICON_FULL_READER},
        {"PIN locked, PUK usable", TOKEN_STATE_OPERATIONAL, true, false, "locked", ROW_ICON_LOCKED},
        {"PIN locked, a finger usable", TOKEN_STATE_OPERATIONAL, true, true, "operational", ROW_ICON_FULL_READER},
        {"PIN and PUK locked", TOKEN_STATE_LOCKED, true, false, "locked", ROW_ICON_LOCKED},
        {"transport PIN", TOKEN_STATE_OPERATIONAL, false, false, "operational", ROW_ICON_FULL_READER},
        {"PIN locked and expired", TOKEN_STATE_EXPIRED, true, false, "expired", ROW_ICON_LOCKED},
    };
    for (const Case& c : cases) {
        CTokenState token;
        token.state = c.state;
        token.userPinLocked = c.userPinLocked;
        token.pinUsable = c.pinUsable;
        // This overload takes the whole token, so the lock flags can override the state; the first
        // test uses the one taking a bare state.
        const RowAppearance row = RowAppearanceFor(token);
        EXPECT_EQ(std::string(row.statusText), c.text) << c.what;
        EXPECT_EQ(row.icon, c.icon) << c.what;
        EXPECT_TRUE(row.listed) << c.what;
    }
}

TEST(PinExpiryWarning, WarnsForExpiredAndSoonExpiringPins)
{
    struct Case {
        int days;
        std::string text;
    };
    // Days at or below zero mean expired. 1 to 10 give the countdown, and 11 and above, up to the
    // largest int, give no warning.
    const Case cases[] = {
        {-3, "The PIN has expired, you must change the PIN."},
        {0, "The PIN has expired, you must change the PIN."},
        {1, "PIN is only valid for the next 1 days, please change the PIN."},
        {10, "PIN is only valid for the next 10 days, please change the PIN."},
        {11, ""},
        {0x7FFFFFFF, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PinExpiryWarning(c.days).ToStdString(), c.text) << c.days;
}

// A run of change events of one slot, each with the state and days left the window reads: which
// of them bring a box.
TEST(TokenNotices, OneNoticePerChangeOfWhatItSays)
{
    struct Step {
        TokenState state;
        int daysLeft;
        bool locked;        // "Token locked" due
        std::string pin;    // PIN warning due, or empty
    };
    const std::string expired = "The PIN has expired, you must change the PIN.";
    const std::string five = "PIN is only valid for the next 5 days, please change the PIN.";
    const std::string four = "PIN is only valid for the next 4 days, please change the PIN.";
    // Repeating a step says nothing; taking the token out lets the same notice come again when it
    // is put back. The PIN warning repeats when the days or the state change: 4 days warns again
    // on the move to LOCKED and back.
    const Step steps[] = {
        {TOKEN_STATE_PRESENT, PIN_DAYS_UNLIMITED, false, ""},  // slot read, token not yet
        {TOKEN_STATE_EXPIRED, 0, false, expired},
        {TOKEN_STATE_EXPIRED, 0, false, ""},                  // the token read, told again
        {TOKEN_STATE_EXPIRED, 0, false, ""},                  // a command's refresh
        {TOKEN_STATE_ABSENT, PIN_DAYS_UNLIMITED, false, ""},   // taken out
        {TOKEN_STATE_EXPIRED, 0, false, expired},             // put back
        {TOKEN_STATE_OPERATIONAL, 5, false, five},            // PIN changed, period restarted short
        {TOKEN_STATE_OPERATIONAL, 5, false, ""},
        {TOKEN_STATE_OPERATIONAL, 4, false, four},            // a day later
        {TOKEN_STATE_LOCKED, 4, true, four},
        {TOKEN_STATE_LOCKED, 4, false, ""},
        {TOKEN_STATE_OPERATIONAL, 4, false, four},            // unlocked
        {TOKEN_STATE_LOCKED, 4, true, four},                  // locked again
    };
    // A single record is shared by every step, so reordering the steps changes what each one
    // expects.
    TokenNotices notices;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // The locked notice is due only on the step that enters TOKEN_STATE_LOCKED, not on a
        // repeat of it.
        EXPECT_EQ(TakeLockedNotice(notices, steps[i].state), steps[i].locked);
        EXPECT_EQ(TakePinWarning(notices, steps[i].state, steps[i].daysLeft).ToStdString(), steps[i].pin);
    }
}

TEST(TokenCaption, NamesTheToken)
{
    EXPECT_EQ(TokenCaption("Warning", "Alice"), "Warning - Alice");
    // An empty token name leaves the caption bare, with no " - " separator.
    EXPECT_EQ(TokenCaption("Token locked", ""), "Token locked");
}

TEST(JudgeToken, DerivesSharedVerdicts)
{
    // A valid, initialised token with a ready offline credential and no PIN info yet counts as
    // fully usable and not expired.
    CTokenState token;
    token.valid = true;
    token.tokenInitialised = true;
    token.userPinInitialised = true;
    token.offlineCredentialReady = true;
    TokenVerdicts verdicts = JudgeToken(token);
    EXPECT_TRUE(verdicts.pinUsable);
    EXPECT_TRUE(verdicts.pukOk);
    EXPECT_TRUE(verdicts.offlineOk);
    EXPECT_TRUE(verdicts.hasPin);
    EXPECT_FALSE(verdicts.expired);

    // The PIN period is set with 0 days left, the credential PIN is locked and the model is
    // biometric. Together these turn all five verdicts around; the test does not single out which
    // change causes which.
    CPinInfo expiredPin;
    expiredPin.periodSet = true;
    expiredPin.daysLeft = 0;
    token.userPin = expiredPin;
    token.credentialPin = CPinInfo();
    token.credentialPin->locked = true;
    token.biometricModel = true;
    verdicts = JudgeToken(token);
    EXPECT_TRUE(verdicts.expired);
    EXPECT_FALSE(verdicts.pinUsable);
    EXPECT_FALSE(verdicts.offlineOk);
    EXPECT_FALSE(verdicts.hasPin);
}

}  // namespace
