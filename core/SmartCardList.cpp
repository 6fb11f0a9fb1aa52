/*
 * Reads the system's smart-card list of card types from the registry and matches a card's ATR
 * against it. The ATR itself comes from a shared connection to the reader. LookupCalaisCard and
 * FindUnregisteredAtr chain these steps: read the ATR, read the list, find the first matching
 * type. ProductCspName and AtrText give the texts that go with them.
 */
#include "core/SmartCardList.h"

#include <wx/intl.h>

#include "core/CardConnection.h"
#include "core/RegistryKey.h"
#include "core/Settings.h"
#include "core/TokenText.h"

// Defined outside the unnamed namespace; the header's extern declaration gives this const external
// linkage.
const char* const kSmartCardListKey = "SOFTWARE\\Microsoft\\Cryptography\\Calais\\SmartCards";

namespace {

// The list's ATR values are at most this long; a longer value is no ATR.
constexpr uint32_t kMaxAtrValue = 256;

bool ReadAtrValue(const Regwrapper::CRegistryKey& key, const wxString& name, CByteBuffer& value)
{
    // A value longer than the buffer fails the query, so the card type is dropped.
    unsigned char bytes[kMaxAtrValue];
    uint32_t size = sizeof bytes;
    if (QueryRegistryValue(key.GetKey(), name, nullptr, bytes, &size) != ERROR_SUCCESS)
        return false;
    value = CByteBuffer(bytes, size);
    return true;
}

bool ReadCardType(const Regwrapper::CRegistryKey& key, bool withNames, CRegisteredCard& card)
{
    if (!ReadAtrValue(key, "ATR", card.atr) || !ReadAtrValue(key, "ATRMask", card.atrMask))
        return false;
    if (withNames) {
        card.cardName = key.GetPath();
        // Set before the read, whose result is ignored, so a type without a readable provider can
        // keep "-".
        card.cspName = "-";
        key.ReadString("Crypto Provider", card.cspName);
    }
    return true;
}

}  // namespace

// Example: entry ATR {0x3B, 0x00}, mask {0xFF, 0x00}, card {0x3B, 0x7F}. Byte 0 gives 0x3B on both
// sides, and byte 1 masks to 0x00 on both sides, so the card matches.
bool AtrMatches(const CRegisteredCard& entry, CByteBuffer cardAtr)
{
    if (cardAtr == entry.atr)
        return true;
    const size_t length = entry.atr.GetSize();
    if (cardAtr.GetSize() != length || entry.atrMask.GetSize() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char mask = entry.atrMask.Data()[i];
        if ((cardAtr.Data()[i] & mask) != (entry.atr.Data()[i] & mask))
            return false;
    }
    return true;
}

bool ReadSmartCardList(bool withNames, std::vector<CRegisteredCard>& cards)
{
    // Cleared first, so a list key that cannot be opened leaves the caller an empty list.
    cards.clear();
    const Regwrapper::CRegistryKeyHandle list =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, kSmartCardListKey, KEY_READ);
    if (!list)
        return false;
    for (Regwrapper::CRegistryKeyHandle type = list->FirstSubkey(KEY_READ); type; type = list->NextSubkey(KEY_READ)) {
        CRegisteredCard card;
        if (ReadCardType(*type, withNames, card))
            cards.push_back(card);
    }
    return true;
}

const CRegisteredCard* FindRegisteredCard(const std::vector<CRegisteredCard>& cards, const CByteBuffer& cardAtr)
{
    for (const CRegisteredCard& card : cards)
        if (AtrMatches(card, cardAtr))
            return &card;
    return nullptr;
}

bool ReadCardAtr(const wxString& readerName, CByteBuffer& atr)
{
    CCardConnection connection(readerName, true);
    return connection.GetAtr(atr);
}

void LookupCalaisCard(CK_SLOT_ID slot, wxString& cardName)
{
    // The text is narrowed step by step, and each early return leaves the text of the step that
    // failed.
    cardName = _("unknown: the card's ATR cannot be read");
    wxString reader;
    CByteBuffer atr;
    if (!ReadSlotDescription(slot, reader) || !ReadCardAtr(reader, atr))
        return;
    cardName = _("unknown: its ATR is not in the smart-card list");
    std::vector<CRegisteredCard> cards;
    if (!ReadSmartCardList(true, cards))
        return;
    if (const CRegisteredCard* card = FindRegisteredCard(cards, atr))
        cardName = card->cardName;
}

bool FindUnregisteredAtr(const std::vector<CRegisteredCard>& cards, const wxString& reader, CByteBuffer& atr)
{
    CByteBuffer cardAtr;
    // An empty reader name returns false without trying to connect; atr is written only when the
    // result is true.
    if (reader.empty() || !ReadCardAtr(reader, cardAtr))
        return false;
    if (FindRegisteredCard(cards, cardAtr))
        return false;
    atr = cardAtr;
    return true;
}

wxString ProductCspName()
{
    const CSettings& settings = GetSettings();
    if (!settings.ReadSettingBool("kestrova.product.rebrand", true))
        return "Kestrova CSP Version 1.0";
    return settings.ReadSettingString("kestrova.product.name", "") + " Cryptographic Service Provider";
}

wxString AtrText(const CByteBuffer& atr)
{
    CByteBuffer text = CByteBuffer::ToHex(atr);
    return wxString::FromAscii(text.AsText());
}
