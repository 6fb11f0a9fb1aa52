/*
 * Turns a token's state record into the verdicts, row look, warnings and captions that the main
 * window uses, without touching any window. JudgeToken and JudgeRecycle feed the menu rules. The
 * record-taking RowAppearanceFor treats an operational token with a locked PIN as locked, then
 * maps the code as the other overload does. TakeLockedNotice and TakePinWarning keep their memory
 * in a TokenNotices that the caller owns per slot, so a token reported again unchanged is not
 * announced twice.
 */
#include "shell/MainWindowRules.h"

#include <wx/intl.h>

#include "core/TokenState.h"

TokenVerdicts JudgeToken(const CTokenState& token)
{
    TokenVerdicts verdicts;
    // Zero days left already counts as expired, as in PinExpiryWarning.
    verdicts.expired = token.GetPinDaysLeft() <= 0;
    verdicts.pinUsable = token.valid && token.tokenInitialised && !token.userPinLocked && !verdicts.expired &&
                         token.userPinInitialised;
    verdicts.pukOk = token.valid && token.tokenInitialised && token.pukUsable && !token.pukLocked;
    verdicts.offlineOk = token.valid && token.offlineCredentialReady && !(token.credentialPin && token.credentialPin->locked);
    // A PIN is assumed for a valid token that has no fingerprints and is not a biometric model;
    // otherwise only having read the user PIN's information shows that there is one.
    verdicts.hasPin = (token.valid && !token.hasFingerprints && !token.biometricModel) || token.userPinInfoRead;
    return verdicts;
}

RecycleVerdict JudgeRecycle(std::optional<std::pair<unsigned, unsigned>> usedAndAllowed, bool initialiseAlsoTerminate)
{
    if (!usedAndAllowed)
        return {initialiseAlsoTerminate, initialiseAlsoTerminate};
    // The card reports one more than the number of recycles it allows.
    const long used = usedAndAllowed->first;
    const long allowed = usedAndAllowed->second;
    // With 5 reported as allowed, 3 used gives 3 < 4, allowed, and 4 used gives 4 < 4, refused; an
    // allowed count of 0 gives -1, which no used count is below.
    return {true, used < allowed - 1};
}

RowAppearance RowAppearanceFor(int stateCode)
{
    switch (stateCode) {
    case TOKEN_STATE_ABSENT:
        return {true, wxTRANSLATE("absent"), ROW_ICON_EMPTY_READER, false};
    case TOKEN_STATE_PRESENT:
        return {true, wxTRANSLATE("present"), ROW_ICON_FULL_READER, true};
    case TOKEN_STATE_OPERATIONAL:
        return {true, wxTRANSLATE("operational"), ROW_ICON_FULL_READER, true};
    case TOKEN_STATE_BLANK:
        return {true, wxTRANSLATE("uninitialised"), ROW_ICON_FULL_READER, true};
    case TOKEN_STATE_LOCKED:
        return {true, wxTRANSLATE("locked"), ROW_ICON_LOCKED, true};
    case TOKEN_STATE_UNDETERMINED:
        return {false, wxTRANSLATE("undetermined"), ROW_ICON_EMPTY_READER, false};
    case TOKEN_STATE_EXPIRED:
        return {true, wxTRANSLATE("expired"), ROW_ICON_LOCKED, false};
    // An unknown code still gets a row, shown as undetermined with an empty reader, unlike
    // TOKEN_STATE_UNDETERMINED itself.
    default:
        return {true, wxTRANSLATE("undetermined"), ROW_ICON_EMPTY_READER, false};
    }
}

RowAppearance RowAppearanceFor(const CTokenState& token)
{
    // A user PIN locked while the PUK can still unlock it leaves the token operational (the
    // "Token locked" notice is for a token nothing unlocks), but the token cannot be used
    // until it is unlocked: the row says so.
    if (token.state == TOKEN_STATE_OPERATIONAL && token.userPinLocked && !token.pinUsable)
        return RowAppearanceFor(TOKEN_STATE_LOCKED);
    return RowAppearanceFor(token.state);
}

wxString PinExpiryWarning(int pinDaysLeft)
{
    if (pinDaysLeft <= 0)
        return _("The PIN has expired, you must change the PIN.");
    if (pinDaysLeft <= 10)
        return wxString::Format(_("PIN is only valid for the next %d days, please change the PIN."), pinDaysLeft);
    return {};
}

bool TakeLockedNotice(TokenNotices& notices, int stateCode)
{
    const bool locked = stateCode == TOKEN_STATE_LOCKED;
    // Due only when the token turns locked: LOCKED, LOCKED, PRESENT, LOCKED gives true, false,
    // false, true, because any other state clears the flag.
    const bool due = locked && !notices.lockedShown;
    notices.lockedShown = locked;
    return due;
}

wxString TakePinWarning(TokenNotices& notices, int stateCode, int pinDaysLeft)
{
    const wxString warning = PinExpiryWarning(pinDaysLeft);
    if (warning.empty()) {
        // Forgetting the shown warning lets a token that drops back to 10 days or fewer be warned
        // again.
        notices.pinWarningShown.reset();
        return {};
    }
    // Keyed on state and days together: 7 days and then 6 days warn twice, and the expired text
    // for 0 and then -2 days is shown again.
    const std::pair<int, int> shown(stateCode, pinDaysLeft);
    if (notices.pinWarningShown == shown)
        return {};
    notices.pinWarningShown = shown;
    return warning;
}

wxString TokenCaption(const wxString& caption, const wxString& tokenLabel)
{
    if (tokenLabel.empty())
        return caption;
    // The format is translated too; "Error" with the label "Work card" gives "Error - Work card".
    return wxString::Format(_("%s - %s"), caption, tokenLabel);
}
