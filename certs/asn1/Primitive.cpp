#include "certs/asn1/Primitive.h"

namespace asn1 {

namespace {

constexpr unsigned char kConstructedBit = 0x20;

unsigned char ClassBits(TagClass tagClass)
{
    return static_cast<unsigned char>(static_cast<int32_t>(tagClass) << 6);
}

}  // namespace

void primitive::set_tag(TagClass tagClass, int32_t number, Tagging tagging)
{
    m_tagClass = tagClass;
    m_tag = number;
    if (tagging != Tagging::Unset)
        m_tagging = tagging;
}

void primitive::set_value(const CByteBuffer& bytes)
{
    m_value = std::make_unique<CByteBuffer>(bytes);
}

// Only single-octet identifiers exist here (tag numbers up to 30).
IdentifierForm primitive::identifier_form(unsigned char& outer, unsigned char& inner) const
{
    const unsigned char constructed = kind() == Kind::Constructed ? kConstructedBit : 0;
    const unsigned char universal = static_cast<unsigned char>((tag_number() & 0x1F) | constructed);
    outer = inner = 0;
    if (m_tagClass == TagClass::Universal) {
        if (kind() == Kind::Choice)
            return IdentifierForm::None;
        outer = universal;
        return IdentifierForm::Single;
    }
    const unsigned char tagged = static_cast<unsigned char>(ClassBits(m_tagClass) | (m_tag & 0x1F));
    // A tagged CHOICE can only be told apart by a wrapper around the chosen alternative,
    // whatever its tagging mode says.
    if (kind() == Kind::Choice) {
        outer = tagged | kConstructedBit;
        return IdentifierForm::Single;
    }
    if (is_explicit()) {
        outer = tagged | kConstructedBit;
        inner = universal;
        return IdentifierForm::Wrapped;
    }
    outer = tagged | constructed;
    return IdentifierForm::Single;
}

}  // namespace asn1
