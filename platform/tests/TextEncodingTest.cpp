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
