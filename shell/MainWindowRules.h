#pragma once

#include <climits>
#include <optional>
#include <wx/string.h>

class CTokenState;

// What the main window's menus and commands decide on, taken from one token state record.
// A plain record, so that the rules below can be tested without a token or a window.
struct TokenFacts {
    bool valid = false;
    bool tokenInitialised = false;
    bool wipeable = false;
    bool biometricModel = false;
    bool hasFingerprints = false;
    bool biometricEntries = false;
    bool enrolmentOpen = false;
    bool userPinInfoRead = false;
    bool userPinLocked = false;
    bool pukCountLow = false;
    bool pukFinalTry = false;
    bool pukLocked = false;
    bool timeoutReadable = false;
    bool transportPin = false;
    bool hasSignaturePin = false;
    bool pukUsable = false;
    bool userPinInitialised = false;
    bool offlineCredentialReady = false;
    bool writeProtected = false;
    int state = 0;
    wxString label;
    int pinDaysLeft = INT_MAX;
    // The off-line unlock credential's record, when the token has one.
    bool hasCredentialPin = false;
    bool credentialPinLocked = false;
    // The signature PIN's record, when the token has one.
    bool hasSignaturePinRecord = false;
    int signaturePinTriesLeft = 0;
    bool signaturePinTransport = false;
};

TokenFacts TokenFactsFromState(const CTokenState& state);

// Values derived from the facts that several commands share.
struct TokenVerdicts {
    bool expired = false;
    bool pinUsable = false;
    bool pukOk = false;
    bool offlineOk = false;
    bool hasPin = false;
};

TokenVerdicts JudgeToken(const TokenFacts& facts);

// Whether the card's applet may be terminated so that the token can be initialised again.
// The Java Card library knows how often the card was recycled; when it cannot say, the
// machine-wide setting decides both values.
struct RecycleVerdict {
    bool known = false;
    bool ok = false;
};

RecycleVerdict JudgeRecycle(std::optional<std::pair<unsigned, unsigned>> usedAndAllowed, bool initialiseAlsoTerminate);

// How a token list row looks for a state code.
struct RowAppearance {
    bool listed = true;          // undetermined slots get no row
    const char* statusText = ""; // untranslated
    int icon = 0;                // index into the list's image list
    bool selectOnChange = false;
};

enum RowIcon { ROW_ICON_EMPTY_READER = 0, ROW_ICON_FULL_READER = 1, ROW_ICON_LOCKED = 2 };

RowAppearance RowAppearanceFor(int stateCode);

// The PIN expiry warning for a token with that many days left, or an empty text.
wxString PinExpiryWarning(int pinDaysLeft);
