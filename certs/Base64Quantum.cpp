/*
 * Converts between one Base64 group of four characters and its one to three bytes, packing both
 * forms into the low bits of m_bits. The number of real characters, or of bytes, fixes how many of
 * those bits count.
 */
#include "certs/Base64Quantum.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Positions for characters outside the alphabet keep their value-initialised zero.
constexpr std::array<uint8_t, 256> MakeDecodeTable()
{
    std::array<uint8_t, 256> table{};
    for (uint8_t value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(kAlphabet[value])] = value;
    return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

uint32_t DecodeCharacter(wxUniChar c)
{
    const wxUint32 code = c.GetValue();
    return code < kDecodeTable.size() ? kDecodeTable[code] : 0;
}

}  // namespace

CBase64Quantum::CBase64Quantum(const wxString& text)
{
    for (size_t i = 0; i < 4 && i < text.length(); ++i) {
        // The shift happens for '=' too, so four characters always leave 24 bits, with padding as
        // zero bits at the bottom.
        m_bits <<= 6;
        if (text[i] != '=') {
            m_bits += DecodeCharacter(text[i]);
            ++m_characters;
        }
    }
    // Whole bytes covered by the real characters: three characters hold 18 bits and give two
    // bytes, four give three.
    static const int kBytesFor[] = {0, 1, 1, 2, 3};
    m_bytes = kBytesFor[m_characters];
}

CBase64Quantum::CBase64Quantum(const unsigned char* bytes, size_t byteCount)
{
    m_bytes = static_cast<int>(byteCount < 3 ? byteCount : 3);
    for (int i = 0; i < m_bytes; ++i)
        m_bits = (m_bits << 8) | bytes[i];
}

CByteBuffer CBase64Quantum::ToBytes() const
{
    unsigned char bytes[3];
    // Drops the padding bits, so with two real characters (one byte) the byte is m_bits shifted
    // right by 16.
    const uint32_t aligned = m_bits >> (8 * (3 - m_bytes));
    for (int i = 0; i < m_bytes; ++i)
        bytes[i] = static_cast<unsigned char>(aligned >> (8 * (m_bytes - 1 - i)));
    return CByteBuffer(bytes, static_cast<size_t>(m_bytes));
}

wxString CBase64Quantum::ToText() const
{
    if (m_bytes == 0)
        return "====";
    // Moves the bytes to the top of 24 bits. Character i is written while i <= m_bytes, so one
    // byte gives two characters and "==", and two bytes give three characters and "=".
    const uint32_t bits = m_bits << (8 * (3 - m_bytes));
    wxString text;
    for (int i = 0; i < 4; ++i)
        text += i <= m_bytes ? kAlphabet[(bits >> (18 - 6 * i)) & 0x3F] : '=';
    return text;
}
