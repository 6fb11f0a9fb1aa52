#pragma once

#include <cstddef>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

// A fixed-size text field of CK_TOKEN_INFO or CK_SLOT_INFO: UTF-8, blank-padded, and not
// always terminated. Read up to its first NUL or its end, never past it, without the
// trailing blanks.
wxString PaddedText(const CK_UTF8CHAR* field, size_t size);

template <size_t N>
wxString PaddedText(const CK_UTF8CHAR (&field)[N])
{
    return PaddedText(field, N);
}

// The slot's description, which names its reader; false when the slot cannot be read.
bool ReadSlotDescription(CK_SLOT_ID slot, wxString& description);

// The module's slots, with or without a token. Counts, then lists; a slot that appears in
// between (CKR_BUFFER_TOO_SMALL) makes it count again.
CK_RV ReadSlotList(CK_FUNCTION_LIST_PTR functions, CK_BBOOL tokenPresent, std::vector<CK_SLOT_ID>& slots);

// Whether two reads of a token's information tell of one token in one state: its label, maker,
// model, serial number and flags (the counters and clock a module may move at every read aside).
bool SameTokenInfo(const CK_TOKEN_INFO& a, const CK_TOKEN_INFO& b);
