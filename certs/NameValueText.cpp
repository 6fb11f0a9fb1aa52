#include "certs/NameValueText.h"

#include <cstddef>
#include <string>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// One character of UTF-8 from position at, which it advances. A bad sequence gives U+FFFD
// and ends after its longest valid start, so the byte that broke it begins the next one.
char32_t NextUtf8(const unsigned char* bytes, size_t size, size_t& at)
{
    const unsigned char lead = bytes[at++];
    if (lead < 0x80)
        return lead;
    size_t more = 0;
    char32_t c = 0;
    char32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        c = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        c = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        c = lead & 0x07;
        lowest = 0x10000;
    } else {
        return kReplacement;
    }
    for (size_t i = 0; i < more; ++i) {
        if (at >= size || (bytes[at] & 0xC0) != 0x80)
            return kReplacement;
        const char32_t next = (c << 6) | (bytes[at] & 0x3F);
        // Overlong forms, surrogates and values past U+10FFFF show at their second byte.
        if (i == 0 && ((next << (6 * (more - 1))) < lowest || !IsScalarValue(next << (6 * (more - 1)))))
            return kReplacement;
        c = next;
        ++at;
    }
    return c;
}

// One UTF-16BE character from position at (which it advances); a lone surrogate or a cut
// last unit gives U+FFFD.
char32_t NextUtf16(const unsigned char* bytes, size_t size, size_t& at)
{
    if (size - at < 2) {
        at = size;
        return kReplacement;
    }
    const char32_t unit = (char32_t{bytes[at]} << 8) | bytes[at + 1];
    at += 2;
    if (unit < 0xD800 || unit > 0xDFFF)
        return unit;
    if (unit > 0xDBFF || size - at < 2)
        return kReplacement;
    const char32_t low = (char32_t{bytes[at]} << 8) | bytes[at + 1];
    if (low < 0xDC00 || low > 0xDFFF)
        return kReplacement;
    at += 2;
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

// One UTF-32BE character from position at (which it advances).
char32_t NextUtf32(const unsigned char* bytes, size_t size, size_t& at)
{
    if (size - at < 4) {
        at = size;
        return kReplacement;
    }
    const char32_t c = (char32_t{bytes[at]} << 24) | (char32_t{bytes[at + 1]} << 16) |
                       (char32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    at += 4;
    return IsScalarValue(c) ? c : kReplacement;
}

char32_t NextCharacter(const unsigned char* bytes, size_t size, size_t& at, DnStringKind kind)
{
    switch (kind) {
    case DnStringKind::Utf8:
        return NextUtf8(bytes, size, at);
    case DnStringKind::Bmp:
        return NextUtf16(bytes, size, at);
    case DnStringKind::Universal:
        return NextUtf32(bytes, size, at);
    case DnStringKind::Teletex:
    case DnStringKind::Printable:
    case DnStringKind::Ia5:
        break;
    }
    return bytes[at++];
}

}  // namespace

wxString NameValueText(const CByteBuffer& bytes, DnStringKind kind)
{
    std::wstring text;
    const unsigned char* data = bytes.Data();
    const size_t size = bytes.GetSize();
    for (size_t at = 0; at < size;) {
        const char32_t c = NextCharacter(data, size, at, kind);
        if (c == 0)
            text += L"\\0";
        else
            text += static_cast<wchar_t>(c);
    }
    return wxString(text);
}
