#pragma once

#include <cstdio>
#include <string>

#include "core/ByteBuffer.h"
#include "testing/RegistryFixture.h"

// Registry file texts for seeding the machine hive in the token model's tests.

// Where the program's 32-bit view finds the product key.
const std::string PRODUCT_KEY_32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0";

inline std::string RegistryFile(const std::string& body)
{
    return "Windows Registry Editor Version 5.00\n\n" + body;
}

// The bytes as a registry file's hex list: "01,a2,...".
inline std::string HexList(const CByteBuffer& bytes)
{
    std::string text;
    char digits[4];
    for (size_t i = 0; i < bytes.GetSize(); ++i) {
        std::snprintf(digits, sizeof digits, i ? ",%02x" : "%02x", bytes.Data()[i]);
        text += digits;
    }
    return text;
}
