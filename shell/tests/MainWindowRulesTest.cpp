#include <gtest/gtest.h>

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
    const Case cases[] = {
        {0, true, "absent", ROW_ICON_EMPTY_READER, false},
        {1, true, "present", ROW_ICON_FULL_READER, true},
        {2, true, "operational", ROW_ICON_FULL_READER, true},
        {3, true, "uninitialised", ROW_ICON_FULL_READER, true},
        {4, true, "locked", ROW_ICON_LOCKED, true},
        {5, true, "undetermined", ROW_ICON_EMPTY_READER, false},
        {6, false, "undetermined", ROW_ICON_EMPTY_READER, false},
        {7, true, "expired", ROW_ICON_LOCKED, false},
        {42, true, "undetermined", ROW_ICON_EMPTY_READER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const RowAppearance row = RowAppearanceFor(c.state);
        EXPECT_EQ(row.listed, c.listed);
        EXPECT_EQ(std::string(row.statusText), c.text);
        EXPECT_EQ(row.icon, c.icon);
        EXPECT_EQ(row.selectOnChange, c.select);
    }
}

TEST(PinExpiryWarning, WarnsForExpiredAndSoonExpiringPins)
{
    struct Case {
        int days;
        std::string text;
    };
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

TEST(JudgeToken, DerivesSharedVerdicts)
{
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
