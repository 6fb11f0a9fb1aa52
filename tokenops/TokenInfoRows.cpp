/*
 * Builds the label and value rows that describe one token, from its state, the Java Card items
 * read for its slot, the card type names and the current time. TokenInfoRows calls the row helpers
 * in a fixed order, so the rows appear in that order, and a blank token gets no label, profile,
 * PIN or memory rows. JudgeMemory, SecureMessagingEnabled, DaysSinceChange and QueryJavaCardItems
 * turn raw module and library values into optional results. An empty result either drops its row
 * or shows as "not available".
 */
#include "tokenops/TokenInfoRows.h"

#include <cstdlib>
#include <cstring>

#include <wx/intl.h>

#include "certs/asn1/DerElement.h"
#include "core/JavaCardLibrary.h"
#include "core/TokenState.h"

namespace {

// Item selectors passed to JcQueryCardInfo. Each one is paired in QueryJavaCardItems with a reply
// buffer of its own size.
constexpr uint32_t kAppletVersionItem = 0;
constexpr uint32_t kRecycleCounterItem = 1;
constexpr uint32_t kCardFeaturesItem = 2;
// 86,400,000 milliseconds. DaysSinceChange divides a time span by this to get whole days.
constexpr long long kMillisecondsPerDay = 24LL * 60 * 60 * 1000;

wxString YesNo(bool yes)
{
    return yes ? _("yes") : _("no");
}

// A PIN length as the token reports it; "unavailable" (all bits set) shows as -1.
long long Counter(CK_ULONG value)
{
    return value == CK_UNAVAILABLE_INFORMATION ? -1 : static_cast<long long>(value);
}

wxString FingerName(int fingerCode)
{
    static const char* const names[] = {
        "Your left pinky",        "Your left ring finger",   "Your left middle finger", "Your left index finger",
        "Your left thumb",        "Your right thumb",        "Your right index finger", "Your right middle finger",
        "Your right ring finger", "Your right pinky",
    };
    // Codes 17 to 26 map to indexes 0 to 9; for example, 22 gives names[5], "Your right thumb".
    // Any other code gets the generic text.
    if (fingerCode >= 17 && fingerCode <= 26)
        return wxGetTranslation(names[fingerCode - 17]);
    return _("Your finger");
}

wxString FingerStatus(const CPinInfo& finger)
{
    // The checks run in priority order, so an uninitialised finger reads "Not initialised"
    // whatever its other flags say.
    if (!finger.initialised)
        return _("Not initialised");
    if (finger.locked)
        return _("LOCKED");
    if (finger.finalTry)
        return _("One final attempt left to verify the finger correctly.");
    if (finger.countLow)
        return _("Finger has been rejected at least once.");
    return _("OK");
}

wxString PinStatus(const CTokenState& state)
{
    // The low-count text shows only when neither the locked flag nor the final-try flag is set.
    // When both of those are set, the final-try text wins, because it is checked first. The
    // initialised and transport checks are reached only when no counter state applies.
    if (state.userPinCountLow && !state.userPinLocked && !state.userPinFinalTry)
        return _("PIN has been entered incorrectly at least once.");
    if (state.userPinFinalTry)
        return _("One final attempt left to enter the PIN correctly.");
    if (state.userPinLocked)
        return _("LOCKED");
    if (!state.userPinInitialised)
        return _("Not initialised");
    if (state.transportPin)
        return _("PIN is still set to transport value and must be changed");
    return _("PIN OK");
}

wxString PukStatus(const CTokenState& state)
{
    // A missing PUK is reported before any counter flag is looked at.
    if (!state.pukUsable)
        return _("No PUK present.");
    if (state.pukCountLow && !state.pukLocked && !state.pukFinalTry)
        return _("PUK has been entered incorrectly at least once.");
    if (state.pukFinalTry)
        return _("One final attempt left to enter the PUK correctly.");
    if (state.pukLocked)
        return _("LOCKED");
    return _("PUK OK");
}

wxString TimeoutText(const CTokenState& state)
{
    // The timeout is hidden on a write-protected token or when no user PIN details were read. A
    // timeout of -1 shows as "disabled".
    if (!state.timeoutReadable || state.writeProtected || !state.userPin)
        return _("not available");
    if (state.userPin->timeout == -1)
        return _("disabled");
    return wxString::Format(_("%d seconds"), state.userPin->timeout);
}

void AddJavaCardRows(std::vector<TokenInfoRow>& rows, const JavaCardItems& items)
{
    if (const auto& version = items.appletVersion)
        rows.push_back({_("Applet Version"),
                        wxString::Format("%d.%d.%d.%d", (*version)[0], (*version)[1], (*version)[2], (*version)[3])});
    if (items.secureMessaging)
        rows.push_back({_("Secure Messaging Enabled"), YesNo(*items.secureMessaging)});
    if (const auto& recycles = items.recycleCounter)
        rows.push_back({_("Recycle Count"),
                        wxString::Format(_("Used %d / Maximum %d"), (*recycles)[0], (*recycles)[1] - 1)});
}

void AddPinRows(std::vector<TokenInfoRow>& rows, const CTokenState& state, const wxDateTime& now)
{
    for (const CPinInfo& finger : state.fingerprints)
        rows.push_back({FingerName(finger.pinType), FingerStatus(finger)});
    // When there are no fingerprints, the PIN rows always show. When there are fingerprints, the
    // PIN rows show only if the user PIN info was also read.
    if (state.fingerprints.empty() || state.userPinInfoRead) {
        rows.push_back({_("PIN Status"), PinStatus(state)});
        if (state.userPin)
            rows.push_back({_("PIN Retries (Left/Maximum)"),
                            wxString::Format("%d / %d", state.userPin->triesLeft, state.userPin->maxTries)});
        // Lengths from the user PIN details are preferred. Otherwise the token-wide lengths are
        // used, with an unavailable value printed as -1.
        const long long maximum = state.userPin ? state.userPin->maxLength : Counter(state.maxPinLength);
        const long long minimum = state.userPin ? state.userPin->minLength : Counter(state.minPinLength);
        rows.push_back({_("PIN Length"), wxString::Format(_("Maximum %lld bytes / Minimum %lld bytes"), maximum, minimum)});
    }
    rows.push_back({_("PIN Timeout"), TimeoutText(state)});
    // This row needs an unlocked PIN with details on a writable token. A missing or unparsable
    // date drops it.
    if (!state.userPinLocked && state.userPin && !state.writeProtected) {
        if (const std::optional<int> days = DaysSinceChange(state.userPin->lastChange, now))
            rows.push_back({_("Last PIN change"), *days == 0 ? _("today") : wxString::Format(_("%d days ago"), *days)});
    }
    rows.push_back({_("PUK Status"), PukStatus(state)});
}

// The text of one amount of memory; a module that does not count it gives no number.
wxString MemoryAmount(std::optional<CK_ULONG> bytes, bool family19)
{
    if (!bytes)
        return _("not available");
    // These cards count at most 32 KB and report more as 0x7FFF.
    if (family19 && *bytes == 0x7FFF)
        return _(">= 32K bytes");
    return wxString::Format(_("%llu bytes"), static_cast<unsigned long long>(*bytes));
}

wxString MemoryCounters(CK_ULONG total, CK_ULONG free, bool family19)
{
    // The used amount is passed with family19 false, so a used amount of 0x7FFF prints as a plain
    // number rather than the 32K text.
    const MemoryUse use = JudgeMemory(total, free);
    return wxString::Format(_("Total %s / Free %s / Used %s"), MemoryAmount(use.total, family19),
                            MemoryAmount(use.free, family19), MemoryAmount(use.used, false));
}

// Every token shows the same two rows. The cards of families 19 and 33 keep public and private
// objects in one memory, which they count as public memory.
void AddMemoryRows(std::vector<TokenInfoRow>& rows, const CTokenState& state)
{
    const bool shared = state.modelFamily19 || state.modelFamily33;
    rows.push_back({_("Public Memory"),
                    MemoryCounters(state.totalPublicMemory, state.freePublicMemory, state.modelFamily19)});
    rows.push_back({_("Private Memory"),
                    shared ? _("shared with the public memory")
                           : MemoryCounters(state.totalPrivateMemory, state.freePrivateMemory, false)});
}

}  // namespace

MemoryUse JudgeMemory(CK_ULONG total, CK_ULONG free)
{
    MemoryUse use;
    // A total of "effectively infinite" counts nothing; a free count of 0 then says nothing
    // either, while beside a known total it is a full token.
    if (total != CK_UNAVAILABLE_INFORMATION && total != CK_EFFECTIVELY_INFINITE)
        use.total = total;
    if (free != CK_UNAVAILABLE_INFORMATION && (use.total || free != CK_EFFECTIVELY_INFINITE))
        use.free = free;
    if (use.total && use.free && *use.free <= *use.total)
        use.used = *use.total - *use.free;
    return use;
}

JavaCardItems QueryJavaCardItems(const CTokenState& state, CK_SLOT_ID slot)
{
    JavaCardItems items;
    std::array<uint8_t, 4> version {};
    // size is both input and output for each query, so it is reset to the buffer's size before
    // every call.
    uint32_t size = version.size();
    if (JcQueryCardInfo(&state, slot, kAppletVersionItem, version.data(), &size) == 0)
        items.appletVersion = version;

    // For this item the library writes a pointer into block. size is taken as the block's length
    // only when that pointer is not null.
    void* block = nullptr;
    size = sizeof(block);
    if (JcQueryCardInfo(&state, slot, kCardFeaturesItem, &block, &size) == 0) {
        items.secureMessaging = SecureMessagingEnabled(static_cast<const unsigned char*>(block), block ? size : 0);
        // The library allocated the block from the runtime heap both of us share.
        std::free(block);
    }

    std::array<uint8_t, 2> recycles {};
    size = recycles.size();
    if (JcQueryCardInfo(&state, slot, kRecycleCounterItem, recycles.data(), &size) == 0)
        items.recycleCounter = recycles;
    return items;
}

bool SecureMessagingEnabled(const unsigned char* block, size_t size)
{
    if (!block || size == 0)
        return false;
    // The block is parsed as DER, and its value is read as 24 bit-string flags. A failed read
    // gives false; otherwise the result is true when flag 21 or flag 22 is set.
    const CDerElement bitString(CByteBuffer(block, size));
    unsigned char flags[24];
    if (!bitString.GetValueElement().GetBitStringFlags(24, flags))
        return false;
    return flags[21] || flags[22];
}

std::optional<int> DaysSinceChange(const CK_DATE& date, const wxDateTime& now)
{
    wxDateTime changed;
    // A year field of four '0' characters, or a date that ParseDate rejects, gives no result.
    if (std::memcmp(date.year, "0000", sizeof(date.year)) == 0 || !CPinInfo::ParseDate(date, changed))
        return std::nullopt;
    // The division truncates toward zero, and the decrement then moves negative results down by
    // one. A change 1.5 days ago gives 1; a date 1.5 days ahead gives -1, then -2.
    long long days = (now - changed).GetMilliseconds().GetValue() / kMillisecondsPerDay;
    if (days < 0)
        --days;
    return static_cast<int>(days);
}

std::vector<TokenInfoRow> TokenInfoRows(const CTokenState& state, const JavaCardItems& javaCard,
                                        const CardTypeNames& cardType, const wxDateTime& now)
{
    // A blank token shows only the serial, model, series, Java Card and card type rows.
    const bool blank = state.IsBlank();
    std::vector<TokenInfoRow> rows;
    if (!blank)
        rows.push_back({_("Token Label"), state.labelText});
    rows.push_back({_("Token Serial Number"), state.serialText});
    rows.push_back({_("Token Model"), state.cardModelName});
    if (!blank && !state.profileName.empty())
        rows.push_back({_("Token Profile"), state.profileName});
    rows.push_back({_("Series Completion"), YesNo(state.wipeable)});
    AddJavaCardRows(rows, javaCard);
    rows.push_back({_("Card Type"), cardType.cardName});
    if (!blank) {
        AddPinRows(rows, state, now);
        AddMemoryRows(rows, state);
    }
    return rows;
}
