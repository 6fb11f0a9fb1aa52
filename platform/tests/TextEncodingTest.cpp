#include <gtest/gtest.h>

#include "platform/TextEncoding.h"

using namespace platform;

TEST(TextEncoding, EveryFormRoundTrips)
{
    const std::wstring cases[] = {
        L"", L"plain", std::wstring(L"nul\0inside", 10), L"caf\u00e9 \u20ac", L"\U0001F511 key",
        std::wstring(1, static_cast<wchar_t>(0xD800)) + L"lone",
    };
    for (const std::wstring& text : cases) {
        std::wstring back;
        ASSERT_TRUE(WideFromUtf8(Utf8FromWide(text), back));
        EXPECT_EQ(back, text);
        const std::vector<uint8_t> utf16 = Utf16LeFromWide(text);
        EXPECT_EQ(WideFromUtf16Le(utf16.data(), utf16.size()), text);
    }
}

TEST(TextEncoding, KnownBytes)
{
    EXPECT_EQ(Utf16LeFromWide(L"A\U0001F511"), (std::vector<uint8_t>{0x41, 0x00, 0x3D, 0xD8, 0x11, 0xDD}));
    EXPECT_EQ(Utf8FromWide(L"\u00e9"), "\xC3\xA9");
    const uint8_t odd[] = {0x41, 0x00, 0x42};
    EXPECT_EQ(WideFromUtf16Le(odd, sizeof(odd)), L"A");
}

TEST(TextEncoding, InvalidUtf8IsRefused)
{
    std::wstring text = L"unchanged";
    for (const char* bytes : {"\xC3", "\xFF", "\xC0\x80", "\xE2\x82", "\xF4\x90\x80\x80"})
        EXPECT_FALSE(WideFromUtf8(bytes, text)) << bytes;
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
    for (const auto& entry : cases)
        EXPECT_EQ(WideFromUtf8Replacing(entry.bytes), entry.text) << entry.bytes;
}

// Any bytes come back unchanged through the keeping rule, in its wide and its UTF-16 form;
// valid UTF-8 decodes as UTF-8 does and every other byte as one kept byte.
TEST(TextEncoding, KeepingRuleGivesBackEveryByte)
{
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
        EXPECT_EQ(Utf16LeFromUtf8KeepingBytes(entry.bytes), Utf16LeFromWide(entry.text));
    }
    std::string every;
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; second += 7) {
            every += static_cast<char>(first);
            every += static_cast<char>(second);
        }
    }
    EXPECT_EQ(Utf8KeepingBytesFromWide(WideFromUtf8KeepingBytes(every)), every);
    const std::vector<uint8_t> utf16 = Utf16LeFromUtf8KeepingBytes(every);
    EXPECT_EQ(Utf8KeepingBytesFromUtf16Le(utf16.data(), utf16.size()), every);
}
