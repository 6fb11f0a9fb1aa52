#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

// Text rules of the token profiles' model-code lists ("JC40,JC30,JC33").

// The maximal runs of characters that are not separators; no empty tokens, nothing trimmed.
std::vector<wxString> SplitList(const wxString& text, const wxString& separators);
// Some token of the comma-separated list equals the code, ignoring case.
bool ListContainsCode(const wxString& list, const wxString& code);
// The code contains some token of the list, ignoring case ("JC40" matches "JC40STD").
bool ListMatchesCodePartly(const wxString& list, const wxString& code);
wxString ToLowerCopy(const wxString& text);
// The low byte of each character.
std::string ToNarrowString(const wxString& text);
