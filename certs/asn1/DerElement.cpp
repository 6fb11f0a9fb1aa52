/*
 * Reads DER bytes in place. DecodeDerLength parses the length octets, ReadHeader uses it to size
 * each TLV, and IsComplete, GetValue and the child scan all build on that. The child scan walks
 * consecutive TLVs from a position that NextChild advances. GetChild and GetChildCount restart
 * that walk from the first byte on every call, so each call takes time linear in the number of
 * children. The BIT STRING and INTEGER readers work on an element's value bytes directly, and the
 * slice lookups pass their path on to ApplySlice.
 */
#include "certs/asn1/DerElement.h"

#include <cstring>
#include <string>

#include "certs/asn1/SlicePaths.h"

bool DecodeDerLength(const unsigned char* bytes, size_t available, size_t& length, size_t& octets)
{
    if (available == 0)
        return false;
    const unsigned char first = bytes[0];
    if (first < 0x80) {
        length = first;
        octets = 1;
        return true;
    }
    // In the long form the low seven bits count the length octets that follow: 82 01 00 gives
    // further 2, length 256 and octets 3. At most two octets are allowed, so the length never
    // exceeds 65535 and the shift cannot overflow.
    const size_t further = first & 0x7F;
    // A further count of zero is the indefinite form, 0x80.
    if (further == 0 || further > 2 || available < 1 + further)
        return false;
    length = 0;
    for (size_t i = 1; i <= further; ++i)
        length = (length << 8) | bytes[i];
    octets = 1 + further;
    return true;
}

CByteBuffer StripLeadingZero(const CByteBuffer& content)
{
    // The zero is removed only when it keeps the next byte's top bit from reading as a sign. 00 80
    // becomes 80, while 00 7F and a lone 00 are returned as they are.
    if (content.GetSize() >= 2 && content.Data()[0] == 0x00 && content.Data()[1] >= 0x80)
        return content.SubBuffer(1);
    return content;
}

bool CDerElement::ReadHeader(size_t offset, size_t& header, size_t& length) const
{
    const size_t size = m_bytes.GetSize();
    // A header needs the identifier octet plus at least one length octet.
    if (offset + 1 >= size)
        return false;
    size_t octets = 0;
    if (!DecodeDerLength(m_bytes.Data() + offset + 1, size - offset - 1, length, octets))
        return false;
    // The header is one identifier octet plus the length octets.
    header = 1 + octets;
    return true;
}

bool CDerElement::IsComplete() const
{
    size_t header = 0;
    size_t length = 0;
    // DecodeDerLength has already checked that the header fits in the data. Comparing length with
    // size minus header therefore cannot underflow, and it avoids the overflow that header plus
    // length could cause.
    return ReadHeader(0, header, length) && length <= m_bytes.GetSize() - header;
}

CByteBuffer CDerElement::GetValue() const
{
    size_t header = 0;
    size_t length = 0;
    if (!ReadHeader(0, header, length))
        return CByteBuffer();
    return m_bytes.SubBuffer(header, length);
}

CDerElement CDerElement::NextChild(size_t& position) const
{
    size_t header = 0;
    size_t length = 0;
    // A zero identifier stops the scan before any header is read, so a run of 00 bytes counts as
    // no children.
    if (position >= m_bytes.GetSize() || m_bytes.Data()[position] == 0x00 ||
        !ReadHeader(position, header, length))
        return CDerElement();
    // The child covers its header and its declared length, and position moves on by exactly the
    // same amount.
    const CDerElement child(m_bytes.SubBuffer(position, header + length));
    position += header + length;
    return child;
}

CDerElement CDerElement::GetChild(size_t index) const
{
    size_t position = 0;
    for (CDerElement child = NextChild(position); !child.IsEmpty(); child = NextChild(position)) {
        // The post-decrement means index 0 returns the first child.
        if (index-- == 0)
            return child;
    }
    return CDerElement();
}

size_t CDerElement::GetChildCount() const
{
    size_t position = 0;
    size_t children = 0;
    while (!NextChild(position).IsEmpty())
        ++children;
    return children;
}

bool CDerElement::GetBitStringFlags(size_t n, unsigned char* flags) const
{
    std::memset(flags, 0, n);
    const size_t size = m_bytes.GetSize();
    if (size == 0 || m_bytes.Data()[0] > 7)
        return false;
    // The significant bits are eight per content byte after the unused-bits octet, minus the
    // unused count. For content 03 B0 that is 8 - 3 = 5, and the flags become 1,0,1,1,0. A lone 03
    // gives -3, which is why the count is signed.
    const int64_t significant = 8 * static_cast<int64_t>(size - 1) - m_bytes.Data()[0];
    // The loop stops at the significant bits, so unused and missing bits stay clear and 1 + i / 8
    // stays inside the content.
    for (size_t i = 0; i < n && static_cast<int64_t>(i) < significant; ++i)
        flags[i] = (m_bytes.Data()[1 + i / 8] >> (7 - i % 8)) & 1;
    return true;
}

int32_t CDerElement::GetInteger(int32_t defaultValue) const
{
    const size_t size = m_bytes.GetSize();
    if (size == 0 || size > 4)
        return defaultValue;
    const unsigned char* bytes = m_bytes.Data();
    // Starting from all ones sign-extends a negative value: FF 7F becomes 0xFFFFFF7F, which is
    // -129.
    uint32_t value = bytes[0] >= 0x80 ? 0xFFFFFFFFu : 0;
    for (size_t i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return static_cast<int32_t>(value);
}

namespace {

std::string_view PathText(const CByteBuffer& path)
{
    return std::string_view(reinterpret_cast<const char*>(path.Data()), path.GetSize());
}

}  // namespace

CDerElement CDerElement::GetSlice(std::string_view path) const
{
    bool found = false;
    return ApplySlice(*this, path, found);
}

CDerElement CDerElement::GetSlice(const CByteBuffer& path) const
{
    return GetSlice(PathText(path));
}

CDerElement CDerElement::GetSliceValue(std::string_view path) const
{
    bool found = false;
    return ApplySlice(*this, std::string(path) + "{", found);
}

CDerElement CDerElement::GetSliceValue(const CByteBuffer& path) const
{
    return GetSliceValue(PathText(path));
}
