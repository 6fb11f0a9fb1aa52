#pragma once

#include <optional>
#include <utility>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

class CTokenState;

// Values derived from a token's state record that the menu rules and several commands share.
struct TokenVerdicts {
    bool expired = false;
    bool pinUsable = false;
    bool pukOk = false;
    bool offlineOk = false;
    bool hasPin = false;
};

TokenVerdicts JudgeToken(const CTokenState& token);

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
// How the token's row looks: by its state code, but locked while its user PIN is locked.
RowAppearance RowAppearanceFor(const CTokenState& token);

// The PIN expiry warning for a token with that many days left, or an empty text.
wxString PinExpiryWarning(int pinDaysLeft);

// What the main window last told the user about one slot. The monitor reports each change
// more than once (slot read, token read, every refresh a command makes): a notice is due only
// when what it says has changed since.
struct TokenNotices {
    bool lockedShown = false;
    std::optional<std::pair<int, int>> pinWarningShown;  // state code and days left
};

// True when the "Token locked" notice is due for a token in that state; remembers it as shown.
bool TakeLockedNotice(TokenNotices& notices, int stateCode);
// The PIN expiry warning due for a token in that state with that many days left, or an empty
// text when it has been shown already or none applies; remembers it as shown.
wxString TakePinWarning(TokenNotices& notices, int stateCode, int pinDaysLeft);
// A box's caption naming the token it speaks of.
wxString TokenCaption(const wxString& caption, const wxString& tokenLabel);
