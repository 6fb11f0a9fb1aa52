/*
 * Helpers for splitting, case-folding and matching the profiles' comma-separated model-code lists,
 * built on per-character loops over wxString.
 */
#include "core/TokenProfileText.h"

#include <cwctype>

std::vector<wxString> SplitList(const wxString& text, const wxString& separators)
{
    std::vector<wxString> tokens;
    wxString current;
    // A separator ends a token and repeated separators yield nothing: a,,b, gives a and b.
    for (const wxUniChar c : text) {
        if (separators.Find(c) != wxNOT_FOUND) {
            if (!current.empty())
                tokens.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        tokens.push_back(current);
    return tokens;
}

bool ListContainsCode(const wxString& list, const wxString& code)
{
    const wxString lowerCode = ToLowerCopy(code);
    for (const wxString& token : SplitList(list, ","))
        if (ToLowerCopy(token) == lowerCode)
            return true;
    return false;
}

bool ListMatchesCodePartly(const wxString& list, const wxString& code)
{
    const wxString lowerCode = ToLowerCopy(code);
    // The token must occur inside the code, not the reverse; an empty list never matches.
    for (const wxString& token : SplitList(list, ","))
        if (lowerCode.Find(ToLowerCopy(token)) != wxNOT_FOUND)
            return true;
    return false;
}

wxString ToLowerCopy(const wxString& text)
{
    wxString lower;
    lower.reserve(text.length());
    for (const wxUniChar c : text)
        lower += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c.GetValue())));
    return lower;
}

std::string ToNarrowString(const wxString& text)
{
    std::string narrow;
    narrow.reserve(text.length());
    for (const wxUniChar c : text)
        narrow += static_cast<char>(c.GetValue() & 0xFF);
    return narrow;
}
