#pragma once

#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include "core/RegisteredCard.h"

// The system's smart-card list: one key per card type under HKLM, each with the card's ATR,
// the mask to compare ATRs under and the CSP that serves the card.
extern const char* const kSmartCardListKey;

// The card's ATR matches the entry when it is the entry's ATR byte for byte, whatever the
// mask; otherwise only when ATR, mask and card ATR have one length and agree under the mask.
bool AtrMatches(const CRegisteredCard& entry, CByteBuffer cardAtr);

// The card types in the order the registry lists them. A type whose "ATR" or "ATRMask" is
// missing or longer than 256 bytes is left out. withNames also reads the type's name and CSP.
// False when the list's key cannot be opened.
bool ReadSmartCardList(bool withNames, std::vector<CRegisteredCard>& cards);

// The first card type the ATR matches, or null.
const CRegisteredCard* FindRegisteredCard(const std::vector<CRegisteredCard>& cards, const CByteBuffer& cardAtr);

// The ATR of the card in the reader, read through a shared connection that is closed again.
bool ReadCardAtr(const wxString& readerName, CByteBuffer& atr);

// The name of the card type that the card in the slot's reader is registered as; when there is
// none, a text saying whether the card could not be read or its ATR is not listed.
void LookupCalaisCard(CK_SLOT_ID slot, wxString& cardName);

// The ATR of the card in that reader when it matches none of those card types (as read with
// ReadSmartCardList; none included). False when it matches one, or when the card cannot be
// read: then there is nothing to report. Reading the card waits while another program holds
// the reader in a transaction.
bool FindUnregisteredAtr(const std::vector<CRegisteredCard>& cards, const wxString& reader, CByteBuffer& atr);

// The name under which the product's CSP registers card types.
wxString ProductCspName();

// The ATR as upper-case hexadecimal digits without separators.
wxString AtrText(const CByteBuffer& atr);
