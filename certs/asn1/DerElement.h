#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ByteBuffer.h"

// Reads the length octets that follow an identifier: the short form and the long forms
// with one or two further octets. available is the number of bytes from bytes on; octets
// that would lie past it, the indefinite form and longer forms are refused.
bool DecodeDerLength(const unsigned char* bytes, size_t available, size_t& length, size_t& octets);

// INTEGER content without its sign octet (only one byte is ever removed).
CByteBuffer StripLeadingZero(const CByteBuffer& content);

// Read access to DER data: one TLV, or a run of consecutive TLVs (the value part of a
// constructed element). Only single-octet identifiers are understood. Values and
// children are shared slices of the same bytes; a declared length that runs past the
// data is cut at its end, so nothing is ever read beyond it.
class CDerElement {
public:
    CDerElement() = default;
    explicit CDerElement(const CByteBuffer& bytes) : m_bytes(bytes) {}

    const CByteBuffer& GetBytes() const { return m_bytes; }
    bool IsEmpty() const { return m_bytes.IsEmpty(); }
    // True when the first TLV has valid length octets and all its declared bytes.
    bool IsComplete() const;

    // The first byte; 0 for an empty element.
    unsigned char GetIdentifier() const { return IsEmpty() ? 0 : m_bytes.Data()[0]; }
    // The value part of the first TLV; empty when its length octets are not valid.
    CByteBuffer GetValue() const;
    CDerElement GetValueElement() const { return CDerElement(GetValue()); }

    // Child scan over this element's bytes: a zero identifier or invalid length octets
    // end the run.
    CDerElement GetChild(size_t index) const;
    // The TLV at position, moving position past it; empty, position unchanged, when the
    // scan stops there.
    CDerElement NextChild(size_t& position) const;
    size_t GetChildCount() const;

    // This element is BIT STRING content. Fills n flags (entry i is bit i, the first bit
    // of the string being entry 0); false, with every flag clear, when the content is
    // empty or claims more than 7 unused bits.
    bool GetBitStringFlags(size_t n, unsigned char* flags) const;
    // BOOLEAN content: true when the first byte is non-zero.
    bool GetBoolean() const { return !IsEmpty() && m_bytes.Data()[0] != 0; }
    // INTEGER content of 1 to 4 bytes, sign-extended; the default for anything else.
    int32_t GetInteger(int32_t defaultValue) const;

    // The element a slice path designates; empty when the path does not match.
    CDerElement GetSlice(std::string_view path) const;
    CDerElement GetSlice(const CByteBuffer& path) const;
    // The value part of the element a slice path designates; empty when it does not match.
    CDerElement GetSliceValue(std::string_view path) const;
    CDerElement GetSliceValue(const CByteBuffer& path) const;

private:
    // The TLV starting at offset: the size of its identifier and length octets, and its
    // declared value length (which may run past the data).
    bool ReadHeader(size_t offset, size_t& header, size_t& length) const;

    CByteBuffer m_bytes;
};
