#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include <p11-kit/pkcs11.h>

namespace sim {

// Fills a fixed-size text field of a PKCS #11 structure: the text, cut to the field, then
// blanks.
inline void PadText(CK_UTF8CHAR* field, size_t size, const std::string& text)
{
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

}  // namespace sim
