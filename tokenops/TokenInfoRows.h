#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/datetime.h>
#include <wx/string.h>

class CTokenState;

// One line of the token information list.
struct TokenInfoRow {
    wxString field;
    wxString value;
};

// What the Java Card library told about the card; an item it could not give stays empty.
struct JavaCardItems {
    std::optional<std::array<uint8_t, 4>> appletVersion;
    std::optional<bool> secureMessaging;
    std::optional<std::array<uint8_t, 2>> recycleCounter;  // used, one more than the maximum
};

// The card type that the system's smart-card list registers for the card.
struct CardTypeNames {
    wxString cardName;
};

// Asks the Java Card library for the three items, in the order applet version, card
// features, recycle counter.
JavaCardItems QueryJavaCardItems(const CTokenState& state, CK_SLOT_ID slot);

// The card features block (one DER BIT STRING): named bit 21 or 22 means secure messaging.
// A block that is absent, empty or not a BIT STRING means none.
bool SecureMessagingEnabled(const unsigned char* block, size_t size);

// Whole days from the date to now, counted as the token information shows them; nothing
// when no date is recorded ("0000" as the year) or the date is not a calendar date.
std::optional<int> DaysSinceChange(const CK_DATE& date, const wxDateTime& now);

// A pair of the token's memory counters, each only when the module knows it (neither
// CK_UNAVAILABLE_INFORMATION nor "effectively infinite"), and the use computed from them.
struct MemoryUse {
    std::optional<CK_ULONG> total;
    std::optional<CK_ULONG> free;
    std::optional<CK_ULONG> used;
};
MemoryUse JudgeMemory(CK_ULONG total, CK_ULONG free);

// Every row that the token information shows for the token, in order.
std::vector<TokenInfoRow> TokenInfoRows(const CTokenState& state, const JavaCardItems& javaCard,
                                        const CardTypeNames& cardType, const wxDateTime& now);
