/*
 * Converts text between UTF-8 bytes, wide strings of one code point per character, and UTF-16
 * bytes, and reads and writes text files in UTF-8 or UTF-16 of either byte order. The KeepingBytes
 * conversions map each byte that is not part of a valid UTF-8 sequence to the code 0xDC00 plus
 * that byte, and write such codes back as the bare byte, so bytes that are not UTF-8 are carried
 * through. ShownText puts U+FFFD in place of those codes for display. The Replacing conversions
 * put U+FFFD where bytes do not decode, and WideFromUtf8 fails instead.
 */
#include "platform/TextEncoding.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes the code point in the shortest UTF-8 form, one to four bytes by range; U+00E9, for
// example, gives 0xC3 0xA9. It checks nothing, so callers map codes above 0x10FFFF to U+FFFD
// first.
void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr uint32_t kReplacementCharacter = 0xFFFD;
// A byte b from 0x80 to 0xFF that does not decode stands as 0xDC00 | b, within this range; ASCII
// bytes always decode and never need it.
constexpr uint32_t kFirstKeptByte = 0xDC80;
constexpr uint32_t kLastKeptByte = 0xDCFF;

bool IsKeptByteCode(uint32_t code) { return code >= kFirstKeptByte && code <= kLastKeptByte; }

// The length of the UTF-8 sequence at the offset, with its code point; 0 when the bytes there
// are not one.
size_t DecodeUtf8At(std::string_view bytes, size_t at, uint32_t& code)
{
    const auto lead = static_cast<uint8_t>(bytes[at]);
    size_t extra = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // The lead byte's top bits set how many continuation bytes follow and the smallest code that
    // length may carry. An overlong form such as 0xC0 0x80 decodes to 0, below 0x80, and is
    // rejected; a stray continuation byte or a lead of 0xF8 or above gives 0 here.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes is rejected rather than read past the end.
    if (at + extra >= bytes.size())
        return 0;
    for (size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<uint8_t>(bytes[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Codes above 0x10FFFF are rejected; surrogate codes are not, and callers that care check
    // them.
    return code < minimum || code > 0x10FFFF ? 0 : extra + 1;
}

// Calls take(code) for each character of the bytes under the keeping rule.
template <typename Take>
void DecodeKeepingBytes(std::string_view bytes, Take take)
{
    for (size_t i = 0; i < bytes.size();) {
        uint32_t code = 0;
        size_t length = DecodeUtf8At(bytes, i, code);
        // A decoded code that itself falls in the kept range, such as 0xED 0xB2 0x80 giving
        // 0xDC80, is also taken byte by byte as 0xDCED, 0xDCB2, 0xDC80. Each kept code written
        // back then yields its one byte, and the three bytes return.
        if (length == 0 || IsKeptByteCode(code)) {
            code = 0xDC00 | static_cast<uint8_t>(bytes[i]);
            length = 1;
        }
        take(code);
        i += length;
    }
}

// Writes the character's UTF-16LE units at put (room for four bytes); returns their end.
uint8_t* PutUtf16Le(uint8_t* put, uint32_t code)
{
    const auto unit = [&put](uint32_t value) {
        *put++ = static_cast<uint8_t>(value & 0xFF);
        *put++ = static_cast<uint8_t>(value >> 8);
    };
    // Codes above 0x10FFFF become U+FFFD. A code at or above 0x10000 takes a surrogate pair, so
    // U+1F600 gives 0xD83D then 0xDE00, each unit low byte first; any other code, a lone surrogate
    // too, is one unit.
    if (code > 0x10FFFF)
        code = kReplacementCharacter;
    if (code >= 0x10000) {
        code -= 0x10000;
        unit(0xD800 | (code >> 10));
        unit(0xDC00 | (code & 0x3FF));
    } else {
        unit(code);
    }
    return put;
}


// Calls take(code) for each character of count bytes of UTF-16LE, lone surrogates as they are.
template <typename Take>
void DecodeUtf16Le(const uint8_t* bytes, size_t count, Take take)
{
    // An odd last byte is ignored. A high surrogate followed by a low one joins into one code
    // (0xD83D 0xDE00 gives U+1F600); every other unit, lone surrogates included, is passed on as
    // it stands.
    const size_t units = count / 2;
    const auto unitAt = [bytes](size_t i) { return static_cast<uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    for (size_t i = 0; i < units; ++i) {
        const uint32_t unit = unitAt(i);
        if (IsHighSurrogate(unit) && i + 1 < units && IsLowSurrogate(unitAt(i + 1))) {
            take(0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
            ++i;
        } else {
            take(unit);
        }
    }
}

// The UTF-16 text behind a byte-order mark (bytes as they stand, the mark included) as UTF-8;
// false unless it is text as DecodeTextFile takes it.
bool Utf8FromUtf16Text(std::string_view bytes, bool bigEndian, std::string& text)
{
    // An odd length cannot be UTF-16. The mark's own unit is decoded too, so the text begins with
    // U+FEFF in UTF-8.
    if (bytes.size() % 2 != 0)
        return false;
    const size_t units = bytes.size() / 2;
    const auto unitAt = [bytes, bigEndian](size_t i) {
        const auto first = static_cast<uint8_t>(bytes[2 * i]);
        const auto second = static_cast<uint8_t>(bytes[2 * i + 1]);
        return static_cast<uint32_t>(bigEndian ? (first << 8) | second : first | (second << 8));
    };
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    bool ascii = false;
    for (size_t i = 0; i < units; ++i) {
        uint32_t code = unitAt(i);
        // A NUL, or a low surrogate with no high one before it, means the bytes are not text of
        // this kind.
        if (code == 0 || IsLowSurrogate(code))
            return false;
        if (IsHighSurrogate(code)) {
            if (i + 1 == units || !IsLowSurrogate(unitAt(i + 1)))
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (unitAt(++i) - 0xDC00);
        }
        ascii = ascii || code < 0x80;
        AppendUtf8(out, code);
    }
    // More than one unit with no ASCII character among them is refused, while a file of only the
    // mark passes.
    if (units > 1 && !ascii)
        return false;
    // The result is swapped in only on success, so text is left as it was whenever this returns
    // false.
    text.swap(out);
    return true;
}

void AppendUtf8KeepingBytes(std::string& out, uint32_t code)
{
    // A kept code becomes its single original byte; any other code is written as UTF-8, and one
    // above 0x10FFFF as U+FFFD.
    if (IsKeptByteCode(code))
        out += static_cast<char>(code & 0xFF);
    else
        AppendUtf8(out, code > 0x10FFFF ? kReplacementCharacter : code);
}

}  // namespace

std::wstring WideFromUtf8KeepingBytes(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    AppendWideFromUtf8KeepingBytes(out, bytes);
    return out;
}

void AppendWideFromUtf8KeepingBytes(std::wstring& out, std::string_view bytes)
{
    // Never more characters than bytes: the room is made once and trimmed after.
    const size_t start = out.size();
    out.resize(start + bytes.size());
    wchar_t* put = &out[start];
    size_t ascii = 0;
    // In the leading ASCII run each byte is one character, so it is copied directly and only the
    // rest goes through the decoder.
    while (ascii < bytes.size() && static_cast<uint8_t>(bytes[ascii]) < 0x80)
        *put++ = static_cast<wchar_t>(bytes[ascii++]);
    DecodeKeepingBytes(bytes.substr(ascii), [&put](uint32_t code) { *put++ = static_cast<wchar_t>(code); });
    out.resize(static_cast<size_t>(put - out.data()));
}

std::vector<uint8_t> Utf16LeFromUtf8KeepingBytes(std::string_view bytes)
{
    std::vector<uint8_t> out;
    out.reserve(bytes.size() * 2);
    AppendUtf16LeFromUtf8KeepingBytes(out, bytes);
    return out;
}

void AppendUtf16LeFromUtf8KeepingBytes(std::vector<uint8_t>& out, std::string_view bytes)
{
    // Never more than two bytes for each byte of UTF-8: the room is made once and trimmed
    // after, and the ASCII run that most text starts with, or is, is written in place.
    const size_t start = out.size();
    out.resize(start + 2 * bytes.size());
    uint8_t* put = out.data() + start;
    size_t ascii = 0;
    // Eight bytes are tested at once, and any with its top bit set ends the fast run. Only the low
    // byte of each unit is written, because resize filled the new room with zeros, which serve as
    // the high bytes.
    for (; ascii + 8 <= bytes.size(); ascii += 8, put += 16) {
        uint64_t eight = 0;
        std::memcpy(&eight, bytes.data() + ascii, sizeof(eight));
        if (eight & 0x8080808080808080ull)
            break;
        for (size_t k = 0; k < 8; ++k)
            put[2 * k] = static_cast<uint8_t>(bytes[ascii + k]);
    }
    // The ASCII bytes left after the last full block of eight, up to the first byte that is not
    // ASCII, take the same shortcut.
    for (; ascii < bytes.size() && static_cast<uint8_t>(bytes[ascii]) < 0x80; ++ascii, put += 2)
        put[0] = static_cast<uint8_t>(bytes[ascii]);
    // A two- or three-byte sequence gives one unit, a four-byte one two units and each kept byte
    // one unit, so two bytes of room per input byte hold the output.
    DecodeKeepingBytes(bytes.substr(ascii), [&put](uint32_t code) { put = PutUtf16Le(put, code); });
    out.resize(static_cast<size_t>(put - out.data()));
}

std::string Utf8KeepingBytesFromWide(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t character : text)
        AppendUtf8KeepingBytes(out, static_cast<uint32_t>(character));
    return out;
}

std::string Utf8KeepingBytesFromUtf16Le(const uint8_t* bytes, size_t count)
{
    std::string out;
    out.reserve(count / 2);
    // A lone surrogate in the kept range becomes its byte again, so bytes kept by
    // Utf16LeFromUtf8KeepingBytes come back as they were.
    DecodeUtf16Le(bytes, count, [&out](uint32_t code) { AppendUtf8KeepingBytes(out, code); });
    return out;
}

bool IsKeptByte(wchar_t character)
{
    return IsKeptByteCode(static_cast<uint32_t>(character));
}

std::wstring ShownText(std::wstring text)
{
    // Kept bytes would show as lone surrogates, so each is shown as U+FFFD.
    std::replace_if(text.begin(), text.end(), IsKeptByte, static_cast<wchar_t>(kReplacementCharacter));
    return text;
}

std::string Utf8FromWide(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t character : text) {
        const auto code = static_cast<uint32_t>(character);
        // Unlike Utf8KeepingBytesFromWide, this does not turn kept codes back into bytes; each is
        // written in the three-byte UTF-8 form of its code.
        AppendUtf8(out, code > 0x10FFFF ? 0xFFFD : code);
    }
    return out;
}

bool WideFromUtf8(const std::string& bytes, std::wstring& text)
{
    std::wstring out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t code = 0;
        const size_t length = DecodeUtf8At(bytes, i, code);
        // Any sequence DecodeUtf8At rejects fails the whole call, and text is changed only on
        // success.
        if (length == 0)
            return false;
        out += static_cast<wchar_t>(code);
        i += length;
    }
    text.swap(out);
    return true;
}

std::wstring WideFromUtf8Replacing(const std::string& bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t code = 0;
        const size_t length = DecodeUtf8At(bytes, i, code);
        // Each rejected byte gives its own U+FFFD, so the cut-off pair 0xE2 0x82 gives two.
        out += static_cast<wchar_t>(length == 0 ? kReplacementCharacter : code);
        i += length == 0 ? 1 : length;
    }
    return out;
}

std::vector<uint8_t> Utf16LeFromWide(const std::wstring& text)
{
    std::vector<uint8_t> out(text.size() * 4);  // two units at most for each character
    uint8_t* put = out.data();
    for (const wchar_t character : text)
        put = PutUtf16Le(put, static_cast<uint32_t>(character));
    out.resize(static_cast<size_t>(put - out.data()));
    return out;
}

bool DecodeTextFile(std::string bytes, TextFileEncoding& encoding, std::string& text)
{
    encoding = TextFileEncoding::Utf8;
    // Only a UTF-16 mark at the front makes the file UTF-16: 0xFF 0xFE for little-endian, 0xFE
    // 0xFF for big-endian. Anything else is taken as UTF-8 and kept byte for byte, valid or not,
    // but it may not hold a NUL.
    if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0) {
        encoding = bytes[0] == '\xFF' ? TextFileEncoding::Utf16Le : TextFileEncoding::Utf16Be;
        return Utf8FromUtf16Text(bytes, encoding == TextFileEncoding::Utf16Be, text);
    }
    if (bytes.find('\0') != std::string::npos)
        return false;
    text = std::move(bytes);
    return true;
}

std::string EncodeTextFile(const std::string& text, TextFileEncoding encoding)
{
    if (encoding == TextFileEncoding::Utf8)
        return text;
    // The text goes to UTF-16LE with bytes kept, and the two bytes of each unit are then swapped
    // for big-endian; a mark at the front of the text is encoded with the rest.
    std::vector<uint8_t> units = Utf16LeFromUtf8KeepingBytes(text);
    if (encoding == TextFileEncoding::Utf16Be) {
        for (size_t at = 0; at + 1 < units.size(); at += 2)
            std::swap(units[at], units[at + 1]);
    }
    return std::string(units.begin(), units.end());
}

bool TextFileCanHold(std::string_view text, TextFileEncoding encoding)
{
    // DecodeTextFile refuses a NUL in any encoding. For UTF-16, every sequence must decode and
    // must not be a surrogate code, since either would be written as a lone surrogate that
    // Utf8FromUtf16Text refuses; ASCII bytes skip the decoding.
    if (text.find('\0') != std::string_view::npos)
        return false;
    if (encoding == TextFileEncoding::Utf8)
        return true;
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t length = static_cast<uint8_t>(text[i]) < 0x80 ? 1 : DecodeUtf8At(text, i, code);
        if (length == 0 || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::wstring WideFromUtf16Le(const uint8_t* bytes, size_t count)
{
    std::wstring out;
    out.reserve(count / 2);
    DecodeUtf16Le(bytes, count, [&out](uint32_t code) { out += static_cast<wchar_t>(code); });
    return out;
}

std::string Utf8FromUtf16LeReplacing(const uint8_t* bytes, size_t count)
{
    std::string out;
    out.reserve(count / 2);
    DecodeUtf16Le(bytes, count, [&out](uint32_t code) {
        // DecodeUtf16Le has already joined the pairs, so any surrogate left here is lone and
        // becomes U+FFFD.
        AppendUtf8(out, IsHighSurrogate(code) || IsLowSurrogate(code) ? kReplacementCharacter : code);
    });
    return out;
}

std::string Utf8Replacing(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<uint8_t>(bytes[at]);
        // The length a lead byte asks for, and the range of the byte after it that keeps the
        // sequence short-form and below U+110000 and off the surrogates.
        size_t length = 0;
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        // valid counts the bytes that fit the sequence, lead included, and a byte outside the
        // bounds or the end stops it. Each such part becomes one U+FFFD and is skipped whole. So
        // 0xE2 0x82 at the end gives one replacement, while 0xE0 0x80 gives two, because 0x80 is
        // below the 0xA0 that 0xE0 needs and is then no lead.
        size_t valid = length == 0 ? 0 : 1;
        for (; valid > 0 && valid < length && at + valid < bytes.size(); ++valid) {
            const auto next = static_cast<uint8_t>(bytes[at + valid]);
            if (next < (valid == 1 ? low : 0x80) || next > (valid == 1 ? high : 0xBF))
                break;
        }
        // A valid sequence is copied as its own bytes.
        if (valid > 0 && valid == length) {
            out.append(bytes.substr(at, length));
        } else {
            AppendUtf8(out, kReplacementCharacter);
            valid = std::max<size_t>(valid, 1);
        }
        at += valid;
    }
    return out;
}

}  // namespace platform
