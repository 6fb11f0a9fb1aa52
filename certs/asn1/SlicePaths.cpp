/*
 * Walks slice paths over DER data and holds the certificate path table. ApplySlice reads a path
 * one character at a time, and the current element is the only state carried from step to step. A
 * run of '!' or '?' tokens matches successive siblings through CodeMatches, '{' steps into the
 * current element's value part, and a hex digit picks a child by index. Codes map to identifier
 * octets through two tables: exact octets for universal types, and a class/form base plus one
 * digit for tags.
 */
#include "certs/asn1/SlicePaths.h"

// Indexed by X509Slice. Each entry lists the tokens of every earlier TBSCertificate member, so the
// run steps over them, and ends with the token of the member it locates. The version entry steps
// into its [0] wrapper. The later entries leave ?CC0 as an optional sibling that is skipped when
// absent.
const char* const kX509SlicePaths[kX509SliceCount] = {
    "!SEQ{!SEQ{?CC0{!INT",
    "!SEQ{!SEQ{?CC0!INT",
    "!SEQ{!SEQ{?CC0!INT!SEQ",
    "!SEQ{!SEQ{?CC0!INT!SEQ!SEQ",
    "!SEQ{!SEQ{?CC0!INT!SEQ!ANY!SEQ",
    "!SEQ{!SEQ{?CC0!INT!SEQ!ANY!SEQ!SEQ",
    "!SEQ{!SEQ{?CC0!INT!SEQ!ANY!SEQ!ANY!SEQ",
    "!SEQ{!SEQ{?CC0!INT!SEQ!ANY!SEQ!ANY!SEQ?CP1",
    "!SEQ{!SEQ{?CC0!INT!SEQ!ANY!SEQ!ANY!SEQ?CP1?CP2",
    "!SEQ{!SEQ{?CC0!INT!SEQ!ANY!SEQ!ANY!SEQ?CP1?CP2?CC3{!SEQ",
};

namespace {

// One sign character plus a three-character code.
constexpr size_t kTokenLength = 4;

struct UniversalCode {
    const char* code;
    unsigned char identifier;
};

// A code found here accepts only that exact identifier octet, so SEQ and SET match only the
// constructed form.
constexpr UniversalCode kUniversalCodes[] = {
    {"BOO", 0x01}, {"INT", 0x02}, {"BIT", 0x03}, {"OCT", 0x04}, {"NUL", 0x05}, {"OID", 0x06},
    {"ENU", 0x0A}, {"UT8", 0x0C}, {"NUM", 0x12}, {"PRI", 0x13}, {"T61", 0x14}, {"IA5", 0x16},
    {"UTC", 0x17}, {"GTM", 0x18}, {"UNI", 0x1C}, {"BMP", 0x1E}, {"SEQ", 0x30}, {"SET", 0x31},
};

struct TagCode {
    const char* letters;
    unsigned char base;
};

// The digit after the two letters is added to the base, so CC3 accepts 0xA3. Only tag numbers 0 to
// 9 can be written.
constexpr TagCode kTagCodes[] = {
    {"AP", 0x40}, {"AC", 0x60}, {"CP", 0x80}, {"CC", 0xA0}, {"PP", 0xC0}, {"PC", 0xE0},
};

// Whether the three-character code names the element's identifier.
bool CodeMatches(std::string_view code, const CDerElement& element)
{
    // An empty candidate (past the last sibling) matches no code, not even ANY, so an optional
    // token there counts as absent.
    if (element.IsEmpty())
        return false;
    if (code == "ANY")
        return true;
    const unsigned char identifier = element.GetIdentifier();
    for (const UniversalCode& universal : kUniversalCodes) {
        if (code == universal.code)
            return identifier == universal.identifier;
    }
    // Rejects a non-digit before it is subtracted from '0' and added to a base.
    if (code[2] < '0' || code[2] > '9')
        return false;
    for (const TagCode& tag : kTagCodes) {
        if (code.substr(0, 2) == tag.letters)
            return identifier == tag.base + (code[2] - '0');
    }
    return false;
}

bool IsTokenStart(std::string_view path, size_t position)
{
    return position < path.size() && (path[position] == '!' || path[position] == '?');
}

int SelectorValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

CDerElement ApplySlice(const CDerElement& data, std::string_view path, bool& found)
{
    found = false;
    CDerElement current = data;
    size_t position = 0;
    while (position < path.size()) {
        const char c = path[position];
        if (IsTokenStart(path, position)) {
            // A run of tokens walks through the siblings of the current data; the element
            // matched by the run's last token becomes the current data.
            const CDerElement siblings = current;
            // Offset into the siblings; NextChild advances it past each element it returns.
            size_t next = 0;
            CDerElement candidate = siblings.NextChild(next);
            for (;;) {
                const bool mandatory = path[position] == '!';
                // A token cut off by the end of the path cannot match.
                const bool whole = path.size() - position >= kTokenLength;
                if (whole && CodeMatches(path.substr(position + 1, kTokenLength - 1), candidate)) {
                    position += kTokenLength;
                    // When no token follows, this candidate ends the run. Otherwise the next token
                    // tests the following sibling.
                    if (!IsTokenStart(path, position))
                        break;
                    candidate = siblings.NextChild(next);
                    continue;
                }
                // An absent optional element lets the next token try the same candidate;
                // with no token after it (end of path, or a step into the absent element)
                // the path designates nothing.
                if (mandatory || !whole || !IsTokenStart(path, position + kTokenLength))
                    return CDerElement();
                position += kTokenLength;
            }
            current = candidate;
        } else if (c == '{') {
            current = current.GetValueElement();
            ++position;
        } else {
            // Characters that are neither tokens, '{' nor hex digits change nothing.
            const int selector = SelectorValue(c);
            if (selector >= 0)
                current = current.GetChild(static_cast<size_t>(selector));
            ++position;
        }
    }
    // An empty path returns data itself. A '{' or selector step can still leave an empty element
    // here.
    found = true;
    return current;
}
