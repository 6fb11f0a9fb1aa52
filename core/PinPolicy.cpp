/*
 * Checks a candidate PIN against the distance, class and restriction rules of a policy, and turns
 * status words into messages for the user. Each check returns KV_SW_PIN_ACCEPTED or a rule group's
 * status word with a small number in its low bits; ExplainPinPolicyStatus decodes ranges of 0x64xx
 * words back into text, filling in the policy's thresholds, while the Describe methods spell out
 * each rule group, or say it is disabled. CheckRestriction stores the refused character, which
 * ExplainPinPolicyStatus falls back on when the reported position lies beyond the PIN it is given.
 * Each text the public methods return is cut to 500 characters.
 */
#include "core/PinPolicy.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <wx/intl.h>

namespace {

constexpr size_t MAX_TEXT_LENGTH = 500;

// The order fixes each class's bit in P2ClassMask through ClassBit and the index into the name
// tables; CLASS_COUNT is the number of classes.
enum CharacterClass { CLASS_LOWER, CLASS_UPPER, CLASS_DIGIT, CLASS_PUNCTUATION, CLASS_OTHER, CLASS_COUNT };

bool IsPunctuation(uint8_t c)
{
    // The printable non-alphanumeric ASCII ranges '!'..'/', ':'..'@', '['..'`' and '{'..'~'; space
    // and bytes above 0x7E fall into CLASS_OTHER.
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// The class rule's checker counts the dollar sign with the other characters; only the
// class use text takes it as punctuation. Both are kept as the card and its users know them.
CharacterClass ClassOf(uint8_t c, bool dollarIsPunctuation)
{
    if (c >= 'a' && c <= 'z')
        return CLASS_LOWER;
    if (c >= 'A' && c <= 'Z')
        return CLASS_UPPER;
    if (c >= '0' && c <= '9')
        return CLASS_DIGIT;
    if (IsPunctuation(c) && (c != '$' || dollarIsPunctuation))
        return CLASS_PUNCTUATION;
    return CLASS_OTHER;
}

uint8_t ClassBit(int characterClass)
{
    // CLASS_DIGIT (2) gives 0x04.
    return static_cast<uint8_t>(1u << characterClass);
}

uint8_t LowerAscii(uint8_t c)
{
    // Only A–Z is folded; bytes outside ASCII are left as they are.
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

wxString Limit(const wxString& text)
{
    return text.length() > MAX_TEXT_LENGTH ? text.Left(MAX_TEXT_LENGTH) : text;
}

// Each byte stands for the character of the same code, as the card sees it.
wxString BytesAsText(const CByteBuffer& bytes)
{
    wxString text;
    for (size_t i = 0; i < bytes.GetSize(); ++i)
        text += wxUniChar(static_cast<unsigned>(bytes.Data()[i]));
    return text;
}

wxString JoinClassNames(const std::vector<wxString>& names)
{
    if (names.empty())
        return _("nothing");
    wxString text = names.front();
    for (size_t i = 1; i < names.size(); ++i)
        text += (i + 1 == names.size() ? _(" and ") : wxString(", ")) + names[i];
    return text;
}

}  // namespace

int CPinPolicy::GetToleranceLevel() const
{
    // With P3LengthNormalize, a threshold of 3 gives 9, medium; without it, 3 gives low. A
    // threshold of 0 falls through to high.
    const int n = P3LengthNormalize ? P3Threshold * P3Threshold : P3Threshold;
    if (n >= 1 && n <= 5)
        return 1;
    if (n >= 6 && n <= 12)
        return 2;
    return 3;
}

uint32_t CPinPolicy::CheckDistance(const CByteBuffer& pin) const
{
    const size_t length = pin.GetSize();
    // Full-PIN mode needs at least three characters to see a run, the pairwise mode two; shorter
    // PINs pass.
    if (length < (P1FullPinCheck ? 3u : 2u))
        return KV_SW_PIN_ACCEPTED;

    // A copy, so case folding never changes the caller's PIN.
    std::vector<uint8_t> bytes(pin.Data(), pin.Data() + length);
    if (!P1CaseSensitive) {
        for (uint8_t& c : bytes)
            c = LowerAscii(c);
    }

    // The difference is signed, so in full-PIN mode only a steady run in one direction is refused:
    // "7654" has step 1 throughout, while "1212" alternates and passes.
    const int first = bytes[0] - bytes[1];
    if (P1FullPinCheck) {
        if (std::abs(first) > P1Threshold)
            return KV_SW_PIN_ACCEPTED;
        for (size_t i = 1; i + 1 < length; ++i) {
            if (bytes[i] - bytes[i + 1] != first)
                return KV_SW_PIN_ACCEPTED;
        }
        // "aaaa" has step 0 and gives distance 0.
        return KV_SW_DISTANCE + (std::abs(first) & 0xF);
    }
    for (size_t i = 0; i + 1 < length; ++i) {
        const int distance = std::abs(bytes[i] - bytes[i + 1]);
        // The first close pair decides: in "a1bb" with a threshold of 0 the pair "bb" gives
        // distance 0.
        if (distance <= P1Threshold)
            return KV_SW_DISTANCE + (distance & 0xF);
    }
    return KV_SW_PIN_ACCEPTED;
}

uint32_t CPinPolicy::CheckClasses(const CByteBuffer& pin) const
{
    unsigned counts[CLASS_COUNT] = {};
    for (size_t i = 0; i < pin.GetSize(); ++i)
        ++counts[ClassOf(pin.Data()[i], false)];

    unsigned used = 0;
    unsigned populated = 0;
    for (int c = CLASS_LOWER; c < CLASS_OTHER; ++c) {
        if (counts[c] != 0 && (P2ClassMask & ClassBit(c))) {
            ++used;
            if (counts[c] >= P2PopMin)
                ++populated;
        }
    }
    // Characters of the other class count as populated whatever their number.
    if (counts[CLASS_OTHER] != 0 && (P2ClassMask & KV_CLASS_OTHER)) {
        ++used;
        ++populated;
    }

    // Order of verdicts: too few classes, then a thin class, then too short. With mask
    // lower|digit, two classes and a minimum of 2 members, "abc1" uses 2 classes but only
    // lower-case is populated, so the digit count 1 is reported.
    if (used < P2NbClass)
        return KV_SW_CLASS_USE + (used & 0xF);
    if (populated < P2NbClass) {
        for (int c = CLASS_LOWER; c < CLASS_OTHER; ++c) {
            if (counts[c] != 0 && counts[c] < P2PopMin)
                return KV_SW_POPULATION + (counts[c] & 0xF);
        }
    }
    if (pin.GetSize() < P2MinLen)
        return KV_SW_MIN_LENGTH + (P2MinLen & 0xF);
    return KV_SW_PIN_ACCEPTED;
}

uint32_t CPinPolicy::CheckRestriction(const CByteBuffer& pin)
{
    const uint8_t* list = P4CharList.Data();
    const uint8_t* listEnd = list + P4CharList.GetSize();
    for (size_t i = 0; i < pin.GetSize(); ++i) {
        const uint8_t c = pin.Data()[i];
        const bool listed = std::find(list, listEnd, c) != listEnd;
        // A whitelist refuses any character missing from the list, a blacklist any character on
        // it; the low bits carry the position of the first refused character, and an empty PIN
        // passes.
        if (listed != static_cast<bool>(P4IsWhiteList)) {
            offendingCharacter = c;
            return KV_SW_RESTRICTION + (i & 0xF);
        }
    }
    return KV_SW_PIN_ACCEPTED;
}

wxString CPinPolicy::DescribeClassUse(const CByteBuffer& pin) const
{
    static const char* const names[] = {wxTRANSLATE("lower-case letters"), wxTRANSLATE("upper-case letters"),
                                        wxTRANSLATE("numbers"), wxTRANSLATE("punctuation characters")};
    bool present[CLASS_COUNT] = {};
    for (size_t i = 0; i < pin.GetSize(); ++i)
        present[ClassOf(pin.Data()[i], true)] = true;

    std::vector<wxString> usedNames;
    std::vector<wxString> missingNames;
    for (int c = CLASS_LOWER; c < CLASS_OTHER; ++c) {
        if (P2ClassMask & ClassBit(c))
            (present[c] ? usedNames : missingNames).push_back(wxGetTranslation(names[c]));
    }
    return wxString::Format(_("Code invalid:\nThis code uses %ls.\nIt is missing %ls."),
                            JoinClassNames(usedNames), JoinClassNames(missingNames));
}

wxString CPinPolicy::ExplainPinPolicyStatus(uint32_t s, const CByteBuffer& pin) const
{
    wxString text;
    // Restriction verdicts: the low four bits are the refused character's position in the PIN.
    if (s >= 0x6400 && s <= 0x643F) {
        const size_t position = s & 0xF;
        // The card's position may lie past a PIN that the caller shortened: then only the
        // character the card reported can be named.
        const uint8_t c = position < pin.GetSize() ? pin.Data()[position] : offendingCharacter;
        text = wxString::Format(_("The code contains a character that is not allowed: \"%c\""),
                                wxUniChar(static_cast<unsigned>(c)));
    } else if (s >= 0x6440 && s <= 0x647F) {
        // A word of 0x6442 reports a distance of 2.
        text = wxString::Format(
            _("Code too weak:\nthe distance between consecutive characters is %d.\nIt has to be greater than %d."),
            static_cast<int>(s & 0x3F), static_cast<int>(P1Threshold));
    } else if (s >= 0x6480 && s <= 0x648F) {
        // The 0x6480 range carries no known meaning, so only the word is shown.
        text = wxString::Format(_("Unrecognised error code: %04X"), s);
    } else if (s >= 0x6490 && s <= 0x649F) {
        text = DescribeClassUse(pin);
    } else if (s >= 0x64A0 && s <= 0x64AF) {
        text = wxString::Format(_("Code too short:\nThe policy expects a length of at least %d characters."),
                                static_cast<int>(s & 0xF));
    } else if (s >= 0x64B0 && s <= 0x64BF) {
        text = wxString::Format(_("Too few characters of one class:\nThis code uses enough classes of characters,\n"
                                  "but one of them counts only %d.\nIt has to count at least %d."),
                                static_cast<int>(s & 0xF), static_cast<int>(P2PopMin));
    } else if (s >= 0x64C0 && s <= 0x64FF) {
        // History verdicts come only from the card: in strict mode an exact repeat, otherwise the
        // similarity in the low six bits.
        if (P3StrictOnly)
            text = wxString::Format(_("Code already known:\nThe code you entered is the same as one of the last %d "
                                      "codes set on this token."),
                                    static_cast<int>(P3HistorySize));
        else
            text = wxString::Format(_("Code too similar to an old one:\nThe similarity is too high for the "
                                      "chosen tolerance level (%d).\nThe internal threshold is set to %d."),
                                    static_cast<int>(s & 0x3F), static_cast<int>(P3Threshold));
    } else if (s >= 0x9000 && s <= 0x903F) {
        text = _("Congratulations,\nthis seems to be a valid code.");
    } else {
        // Any word outside these ranges, including other card replies, is shown as a raw
        // hexadecimal code.
        text = wxString::Format(_("Communication problem: %04X"), s);
    }
    return Limit(text);
}

wxString CPinPolicy::DescribeDistanceRule() const
{
    wxString text = _("Distance:\n");
    if (!(PoliciesEnabled & KV_POLICY_DISTANCE))
        return Limit(text + _("This policy is disabled"));
    text += wxString::Format(_("The distance between consecutive characters has to be more than %d"),
                             static_cast<int>(P1Threshold));
    static const char* const examples[] = {wxTRANSLATE("\"aaaa\" would not be correct"),
                                           wxTRANSLATE("\"7654321\" or \"abcd\" would not be correct"),
                                           wxTRANSLATE("\"02468\" would not be correct")};
    // The examples are indexed by the threshold, so only thresholds 0 to 2 have one.
    if (P1Threshold <= 2)
        text += _(" (for example, ") + wxGetTranslation(examples[P1Threshold]) + ")";
    if (!P1CaseSensitive)
        text += _(", whatever the case of the letters");
    return Limit(text + ".");
}

wxString CPinPolicy::DescribeClassRule() const
{
    wxString text = _("Diversification:\n");
    if (!(PoliciesEnabled & KV_POLICY_CLASSES))
        return Limit(text + _("This policy is disabled"));
    text += wxString::Format(_("The code has to be at least %d characters long.\n"),
                             static_cast<int>(P2MinLen));

    static const char* const names[] = {wxTRANSLATE("lower-case letters, "), wxTRANSLATE("upper-case letters, "),
                                        wxTRANSLATE("numbers, "), wxTRANSLATE("punctuation characters, "),
                                        wxTRANSLATE("accented characters, ")};
    wxString chosen = _("chosen from ");
    // Unlike DescribeClassUse, the loop runs through CLASS_COUNT, so a mask with the other class's
    // bit names accented characters.
    for (int c = CLASS_LOWER; c < CLASS_COUNT; ++c) {
        if (P2ClassMask & ClassBit(c))
            chosen += wxGetTranslation(names[c]);
    }
    // Picks singular or plural from the counts, so a policy of one class reads "1 class".
    const wxString classWord = P2NbClass == 1 ? _("class") : _("classes");
    const wxString members = P2PopMin == 1 ? _("1 character")
                                           : wxString::Format(_("%d characters"), static_cast<int>(P2PopMin));
    text += wxString::Format(_("The code has to use at least %d %ls %lsand each class it uses has to count at "
                               "least %ls."),
                             static_cast<int>(P2NbClass), classWord, chosen, members);
    return Limit(text);
}

wxString CPinPolicy::DescribeHistoryRule() const
{
    wxString text = _("History checking:\n");
    if (!(PoliciesEnabled & KV_POLICY_HISTORY))
        return Limit(text + _("This policy is disabled"));
    // 255 stands for the card's own maximum history size.
    const wxString size = P3HistorySize == 255 ? _("the maximum available on the card")
                                               : wxString::Format("%d", static_cast<int>(P3HistorySize));
    text += wxString::Format(_("The size of the history memory is %ls"), size);
    if (P3StrictOnly) {
        text += _(". Every code in the history will be refused.");
    } else {
        static const char* const levels[] = {
            wxTRANSLATE("low: the two compared codes must share no letters, or at least none at the same place."),
            wxTRANSLATE("medium: the two compared codes must not share too many letters at the same place."),
            wxTRANSLATE("high: the two compared codes must not be the same, or very similar.")};
        text += wxString::Format(_(", and the level of tolerance is %ls"),
                                 wxGetTranslation(levels[GetToleranceLevel() - 1]));
    }
    text += P3CaseInsensitive ? _(" The similarity is calculated whatever the case of the letters.")
                              : _(" The similarity is calculated taking the case of the letters into account.");
    return Limit(text);
}

wxString CPinPolicy::DescribeRestrictionRule() const
{
    wxString text = _("Character restriction:\n");
    if (!(PoliciesEnabled & KV_POLICY_RESTRICTION))
        return Limit(text + _("This policy is disabled"));
    if (P4CharList.GetSize() == 0)
        return Limit(text + _("All the characters are allowed."));
    text += P4IsWhiteList ? _("Only some characters are allowed in the code.")
                          : _("Some characters are not allowed in the code.");
    // The list is shown with each byte as the character of the same code.
    text += wxString::Format(_(" These are: \"%ls\" (without the surrounding `\"`)"), BytesAsText(P4CharList));
    return Limit(text);
}
