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

// The Java Card library's recycle counter of the card in the slot's reader: recycles used,
// and one more than the recycles allowed; nothing when the library cannot say.
std::optional<std::pair<unsigned, unsigned>> QueryRecycleCounter(const CTokenState& record, CK_SLOT_ID slot);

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
