/*
 * Exercises the platform conversions between wide strings, UTF-8 and UTF-16LE, and the reader and
 * writer for text files. The strict UTF-8 decoder must refuse malformed input and leave its output
 * alone. The two replacing decoders differ in how many U+FFFD marks a bad run of bytes gives. The
 * byte-keeping form turns each undecodable byte into a wide unit of its own, so any byte string
 * comes back intact. DecodeTextFile chooses the encoding from a leading mark and hands back UTF-8,
 * which EncodeTextFile must turn back into the same bytes; TextFileCanHold is checked against a
 * real write followed by a read.
 */
#include <gtest/gtest.h>

#include "platform/TextEncoding.h"

using namespace platform;

TEST(TextEncoding, EveryFormRoundTrips)
{
    // The NUL case is built with an explicit length of 10 so that the string keeps everything
    // after the NUL. The last case is a lone high surrogate, 0xD800: because the UTF-8 decode must
    // still succeed, the UTF-8 form has to carry that unpaired unit.
    const std::wstring cases[] = {
        L"", L"plain", std::wstring(L"nul\0inside", 10), L"caf\u00e9 \u20ac", L"\U0001F511 key",
        std::wstring(1, static_cast<wchar_t>(0xD800)) + L"lone",
    };
    for (const std::wstring& text : cases) {
        std::wstring back;
        // ASSERT rather than EXPECT, so that a refused decode stops the loop before a comparison
        // against an unfilled string.
        ASSERT_TRUE(WideFromUtf8(Utf8FromWide(text), back));
        EXPECT_EQ(back, text);
        const std::vector<uint8_t> utf16 = Utf16LeFromWide(text);
        EXPECT_EQ(WideFromUtf16Le(utf16.data(), utf16.size()), text);
    }
}

TEST(TextEncoding, KnownBytes)
{
    // U+1F511 minus 0x10000 is 0xF511, which gives the pair D83D and DD11. Each unit is written
    // low byte first, so the bytes are 3D D8 11 DD.
    EXPECT_EQ(Utf16LeFromWide(L"A\U0001F511"), (std::vector<uint8_t>{0x41, 0x00, 0x3D, 0xD8, 0x11, 0xDD}));
    // U+00E9 needs two UTF-8 bytes: 110 00011 and 10 101001, which are C3 and A9.
    EXPECT_EQ(Utf8FromWide(L"\u00e9"), "\xC3\xA9");
    // Three bytes hold one whole unit, 0x0041, so the trailing 0x42 is dropped and only "A" comes
    // back.
    const uint8_t odd[] = {0x41, 0x00, 0x42};
    EXPECT_EQ(WideFromUtf16Le(odd, sizeof(odd)), L"A");
}

TEST(TextEncoding, InvalidUtf8IsRefused)
{
    std::wstring text = L"unchanged";
    // Each input is refused for its own reason. C3 is a cut-off lead byte, FF never occurs in
    // UTF-8, C0 80 is an overlong NUL, E2 82 is a cut-off three-byte form, and F4 90 80 80 decodes
    // to 0x110000, one past the last code point.
    for (const char* bytes : {"\xC3", "\xFF", "\xC0\x80", "\xE2\x82", "\xF4\x90\x80\x80"})
        EXPECT_FALSE(WideFromUtf8(bytes, text)) << bytes;
    // A refused decode never writes into its output, so the text is still what it was before the
    // loop.
    EXPECT_EQ(text, L"unchanged");
}

TEST(TextEncoding, ReplacingDecodeKeepsTheValidTextAndMarksEveryBadByte)
{
    const struct {
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"", L""},
        {"caf\xC3\xA9", L"caf\u00e9"},
        {"Jos\xE9 Card", L"Jos\uFFFD Card"},
        {"\xFF\xFE", L"\uFFFD\uFFFD"},
        {"end\xC3", L"end\uFFFD"},
        {"\xC0\x80x", L"\uFFFD\uFFFDx"},
        {"\xE2\x82" "A\xE2\x82\xAC", L"\uFFFD\uFFFDA\u20ac"},
        {std::string("nul\0in", 6), std::wstring(L"nul\0in", 6)},
    };
    // With this decoder every byte that cannot be used becomes its own U+FFFD. A cut-off E2 82
    // gives two marks, the overlong C0 80 gives two, and the valid euro after them is still
    // decoded. An embedded NUL passes through as text.
    for (const auto& entry : cases)
        EXPECT_EQ(WideFromUtf8Replacing(entry.bytes), entry.text) << entry.bytes;
}

// Other programs' conversions: each longest part of a sequence that is not UTF-8 as one U+FFFD.
TEST(TextEncoding, ReplacingRuleOfOtherProgramsTakesTheLongestBadPartAsOneCharacter)
{
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"caf\xC3\xA9 \xF0\x9F\x8C\x80", "caf\xC3\xA9 \xF0\x9F\x8C\x80"},
        {"Jos\xE9 Card", "Jos\xEF\xBF\xBD Card"},
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
        {"end\xF0\x9F\x8C", "end\xEF\xBF\xBD"},
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE0\xA0\x80\xFF", "\xE0\xA0\x80\xEF\xBF\xBD"},
        {std::string("nul\0", 4), std::string("nul\0", 4)},
    };
    // Here the output is UTF-8, and EF BF BD is the encoded U+FFFD. A cut-off but valid start such
    // as F0 9F 8C becomes one mark. Bytes that cannot continue give one mark each: C0 80 gives
    // two, the surrogate ED A0 80 gives three, and the out-of-range F4 90 80 80 gives four. The
    // valid E0 A0 80 before a bad FF is kept.
    for (const auto& entry : cases)
        EXPECT_EQ(Utf8Replacing(entry.bytes), entry.text) << entry.bytes;

    // UTF-16LE input decoded to UTF-8. A high surrogate followed by "x" gives one mark and then x.
    // A low surrogate followed by a high one at the end gives two marks. In the five-byte case the
    // units are x and NUL, and the odd byte "y" is dropped.
    const struct {
        std::string bytes;
        std::string text;
    } utf16[] = {
        {std::string("A\0\xE9\0\xAC\x20\x3C\xD8\x00\xDF", 10), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8C\x80"},
        {std::string("\x00\xD8x\0", 4), "\xEF\xBF\xBDx"},
        {std::string("\x00\xDC\x00\xD8", 4), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("x\0\0\0y", 5), std::string("x\0", 2)},
    };
    // The test bytes are held in std::string, so they are reinterpreted as the uint8_t buffer that
    // the decoder takes.
    for (const auto& entry : utf16)
        EXPECT_EQ(Utf8FromUtf16LeReplacing(reinterpret_cast<const uint8_t*>(entry.bytes.data()), entry.bytes.size()),
                  entry.text);
}

// Any bytes come back unchanged through the keeping rule, in its wide and its UTF-16 form;
// valid UTF-8 decodes as UTF-8 does and every other byte as one kept byte.
TEST(TextEncoding, KeepingRuleGivesBackEveryByte)
{
    // Every byte b that cannot be decoded becomes the unit 0xDC00 + b, so 0xE9 becomes 0xDCE9. ED
    // B2 80 encodes U+DC80 itself, which would clash with a kept 0x80, so its three bytes are kept
    // one by one. ED A0 80 encodes U+D800, which lies outside that range, and decodes to it.
    const struct {
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"", L""},
        {"Gr\xC3\xBC\xC3\x9F" "e", L"Gr\u00fc\u00dfe"},
        {"caf\xE9", L"caf\xDCE9"},
        {"\xC0\x80", L"\xDCC0\xDC80"},
        {"end\xE2\x82", L"end\xDCE2\xDC82"},
        {"\xED\xB2\x80", L"\xDCED\xDCB2\xDC80"},  // the encoded form of a kept byte is kept bytes
        {"\xED\xA0\x80", L"\xD800"},
        {"\xF0\x9F\x94\x91", L"\U0001F511"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.bytes);
        EXPECT_EQ(WideFromUtf8KeepingBytes(entry.bytes), entry.text);
        EXPECT_EQ(Utf8KeepingBytesFromWide(entry.text), entry.bytes);
        // The UTF-16 form of the keeping rule must equal what the wide text encodes to, so both
        // forms carry the same kept units.
        EXPECT_EQ(Utf16LeFromUtf8KeepingBytes(entry.bytes), Utf16LeFromWide(entry.text));
    }
    // Every first byte is paired with every seventh second byte (0, 7, …, 252, which is 37
    // values), giving 9472 pairs. Valid, cut-off and overlong sequences can then run across the
    // boundaries between pairs.
    std::string every;
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; second += 7) {
            every += static_cast<char>(first);
            every += static_cast<char>(second);
        }
    }
    EXPECT_EQ(Utf8KeepingBytesFromWide(WideFromUtf8KeepingBytes(every)), every);
    const std::vector<uint8_t> utf16 = Utf16LeFromUtf8KeepingBytes(every);
    // The UTF-16 form must also give back every byte unchanged.
    EXPECT_EQ(Utf8KeepingBytesFromUtf16Le(utf16.data(), utf16.size()), every);
}

namespace {

// Writes each unit as two bytes, high byte first when bigEndian is set. A character above U+FFFF
// already arrives as two surrogate units in the u16string.
std::string Utf16(const std::u16string& units, bool bigEndian)
{
    std::string bytes;
    for (const char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

}  // namespace

// Text files from outside are read in the encoding they are in and come back byte for byte,
// or are refused when they are text in none that is written back.
TEST(TextEncoding, TextFilesAreReadInTheirEncodingOrRefused)
{
    const std::string ini = "[Entrust Settings]\r\nUser=Jos\xC3\xA9 \xF0\x9F\x98\x80\r\n";
    // The same text as ini, starting with the U+FEFF mark. Its emoji becomes a surrogate pair.
    const std::u16string units = u"\uFEFF[Entrust Settings]\r\nUser=Jos\u00E9 \U0001F600\r\n";
    // This starts with the same FF FE as a UTF-16LE mark, which is why the case expects Utf16Le to
    // be reported even though the file is refused.
    const std::string utf32 = std::string("\xFF\xFE\0\0[\0\0\0", 8);
    const struct {
        const char* name;
        std::string bytes;
        bool read;
        TextFileEncoding encoding;
        std::string text;
    } cases[] = {
        {"UTF-8", ini, true, TextFileEncoding::Utf8, ini},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + ini, true, TextFileEncoding::Utf8, "\xEF\xBB\xBF" + ini},
        {"UTF-8 with stray bytes", "a=\xE9\n", true, TextFileEncoding::Utf8, "a=\xE9\n"},
        {"empty", "", true, TextFileEncoding::Utf8, ""},
        {"UTF-16LE", Utf16(units, false), true, TextFileEncoding::Utf16Le, "\xEF\xBB\xBF" + ini},
        {"UTF-16BE", Utf16(units, true), true, TextFileEncoding::Utf16Be, "\xEF\xBB\xBF" + ini},
        {"a UTF-16 mark alone", "\xFF\xFE", true, TextFileEncoding::Utf16Le, "\xEF\xBB\xBF"},
        {"UTF-32LE", utf32, false, TextFileEncoding::Utf16Le, ""},
        {"UTF-32BE", std::string("\0\0\xFE\xFF\0\0\0[", 8), false, TextFileEncoding::Utf8, ""},
        {"UTF-16 without its mark", std::string("[\0a\0]\0", 6), false, TextFileEncoding::Utf8, ""},
        {"UTF-8 behind a stray mark", "\xFF\xFE" + ini, false, TextFileEncoding::Utf16Le, ""},
        {"UTF-8 behind a stray big-endian mark", "\xFE\xFF" + ini, false, TextFileEncoding::Utf16Be, ""},
        {"odd length", Utf16(units, false) + "x", false, TextFileEncoding::Utf16Le, ""},
        {"a high surrogate alone", Utf16(u"\uFEFF[a]\xD800\n", false), false, TextFileEncoding::Utf16Le, ""},
        {"a high surrogate at the end", Utf16(u"\uFEFF[a]\xD800", false), false, TextFileEncoding::Utf16Le, ""},
        {"a low surrogate alone", Utf16(u"\uFEFF[a]\xDC80\n", true), false, TextFileEncoding::Utf16Be, ""},
    };
    // The encoding is set to Utf8 before each call. A refused file still reports the encoding its
    // mark pointed to, and Utf8 when it has no UTF-16 mark.
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        TextFileEncoding encoding = TextFileEncoding::Utf8;
        std::string text = "unchanged";
        // A UTF-16 file comes back as UTF-8 with EF BB BF in front, so the mark is carried in the
        // text itself.
        ASSERT_EQ(DecodeTextFile(item.bytes, encoding, text), item.read);
        EXPECT_EQ(encoding, item.encoding);
        if (item.read) {
            EXPECT_EQ(text, item.text);
            // The encoding that was found, together with the decoded text, must rebuild the file
            // byte for byte, mark included.
            EXPECT_EQ(EncodeTextFile(text, encoding), item.bytes);
        } else {
            // A refused file leaves the text untouched.
            EXPECT_EQ(text, "unchanged");
        }
    }
}

// What each encoding can hold so that its reader gives it back: UTF-16 holds UTF-8 text only,
// without a surrogate code point; no encoding holds a NUL.
TEST(TextEncoding, TextFileCanHoldWhatItsReaderReadsBack)
{
    // Invalid UTF-8, such as a lone E9 or a cut-off C3, and the surrogate ED A0 80 fit only a
    // UTF-8 file. A NUL fits no encoding.
    const struct {
        std::string text;
        bool utf8;
        bool utf16;
    } cases[] = {
        {"plain", true, true},
        {"caf\xC3\xA9 \xF0\x9F\x94\x91", true, true},
        {"caf\xE9", true, false},
        {"\xED\xA0\x80", true, false},
        {"end\xC3", true, false},
        {std::string("nul\0in", 6), false, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text);
        EXPECT_EQ(TextFileCanHold(entry.text, TextFileEncoding::Utf8), entry.utf8);
        for (const TextFileEncoding encoding : {TextFileEncoding::Utf16Le, TextFileEncoding::Utf16Be}) {
            EXPECT_EQ(TextFileCanHold(entry.text, encoding), entry.utf16);
            TextFileEncoding read = TextFileEncoding::Utf8;
            std::string back;
            // Writes the text with a leading mark and a line end in each UTF-16 form, then reads
            // it back. Only a reading that succeeds and gives back the same text counts as held,
            // so TextFileCanHold has to agree with the real round trip.
            const bool readable =
                DecodeTextFile(EncodeTextFile("\xEF\xBB\xBF" + entry.text + "\n", encoding), read, back);
            EXPECT_EQ(readable && back == "\xEF\xBB\xBF" + entry.text + "\n", entry.utf16);
        }
    }
}
