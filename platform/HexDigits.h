#pragma once

namespace platform {

// The value of a hexadecimal digit of either case, or -1 for any other character. Takes the
// bytes of UTF-8 text and wide characters alike: a byte above 0x7F is no digit whatever its sign.
constexpr int HexDigitValue(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A') + 10;
    return -1;
}

}  // namespace platform
