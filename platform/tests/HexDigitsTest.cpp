#include <gtest/gtest.h>

#include <cstdint>

#include "platform/HexDigits.h"

namespace {

// Every reader of hexadecimal text goes through the one helper: registry files (wide text),
// certificate store properties, the simulated token's records (bytes of UTF-8) and the about
// box's artwork colours.
TEST(HexDigitsTest, DigitsOfEitherCaseAndNothingElse)
{
    struct Case {
        char32_t character;
        int value;
    };
    const Case cases[] = {
        {U'0', 0},  {U'9', 9},  {U'a', 10}, {U'f', 15}, {U'A', 10}, {U'F', 15},
        {U'/', -1}, {U':', -1}, {U'@', -1}, {U'G', -1}, {U'`', -1}, {U'g', -1},
        {U' ', -1}, {U'\0', -1},
        // Digits of other scripts: fullwidth and mathematical zero.
        {U'\uFF10', -1}, {U'\U0001D7CE', -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::HexDigitValue(c.character), c.value) << static_cast<uint32_t>(c.character);
    // A byte above 0x7F of UTF-8 text is no digit, whether char is signed or not.
    EXPECT_EQ(platform::HexDigitValue('\xC1'), -1);
    EXPECT_EQ(platform::HexDigitValue(static_cast<wchar_t>(-1)), -1);
    static_assert(platform::HexDigitValue('b') == 11, "usable in constant expressions");
}

}  // namespace
