#pragma once

#include <string>

#include "core/ByteBuffer.h"

// DER written as hexadecimal text in tests ("30 03 02 01 05").
inline CByteBuffer Hex(const std::string& text)
{
    return CByteBuffer::FromHex(CByteBuffer(text.c_str()));
}

inline std::string HexText(const CByteBuffer& bytes)
{
    CByteBuffer hex = CByteBuffer::ToHex(bytes);
    return hex.AsText();
}
