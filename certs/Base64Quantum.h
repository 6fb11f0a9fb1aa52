#pragma once

#include <cstddef>
#include <cstdint>

#include <wx/string.h>

#include "core/ByteBuffer.h"

// One Base64 group: four characters standing for up to three bytes.
class CBase64Quantum {
public:
    // Decodes four characters. '=' stands for six zero bits wherever it stands; other
    // characters outside the alphabet count as 'A' (value 0).
    explicit CBase64Quantum(const wxString& text);
    // Encodes one to three bytes.
    CBase64Quantum(const unsigned char* bytes, size_t byteCount);
    virtual ~CBase64Quantum() = default;

    // The group's bytes, most significant first.
    CByteBuffer ToBytes() const;
    // Four characters, padded with '='.
    wxString ToText() const;

private:
    uint32_t m_bits = 0;
    int m_characters = 0;
    int m_bytes = 0;
};
