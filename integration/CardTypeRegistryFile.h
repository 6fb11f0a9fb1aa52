#pragma once

#include <wx/string.h>

#include "core/ByteBuffer.h"

class CJavaCardTypeValues;

// The texts of a card type's registry file ("REGEDIT4"), which an administrator imports to
// register a Java Card type and its entry in the system's smart-card list. Lines end in CR LF;
// the file ends without one. Key paths name the keys where the program reads them (its
// 32-bit view), so that an import lands where the program looks.

// The header, the card type's key with the values copied from the known type and the new
// name, and the smart-card list entry's key line. cardTypeKey is the key path below
// HKEY_LOCAL_MACHINE as the program opens it.
wxString CardTypeRegistryText(const wxString& cardTypeKey, const CJavaCardTypeValues& values, const wxString& newName);

// The smart-card list entry's values: the card's ATR (not empty), a mask of as many FF bytes
// and the CSP; no line end after the last.
wxString SmartCardEntryText(const CByteBuffer& atr, const wxString& cspName);

// A key path below HKEY_LOCAL_MACHINE as the 32-bit view stores it: SOFTWARE\X is
// SOFTWARE\WOW6432Node\X.
wxString ThirtyTwoBitViewPath(const wxString& subKey);
