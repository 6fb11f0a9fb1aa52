#pragma once

#include <cstddef>
#include <vector>

#include "certs/asn1/Primitive.h"
#include "certs/asn1/Visitor.h"

namespace asn1 {

// A universal type: its tag number and the visit operation its accept calls. Schema
// types derived from one (a named INTEGER, say) are visited as that universal type.
template <class Self, int32_t Number, void (visitor::*Visit)(Self&)>
class universal : public primitive {
public:
    int32_t tag_number() const override { return Number; }
    void accept(visitor& v) override { (v.*Visit)(static_cast<Self&>(*this)); }
};

class boolean : public universal<boolean, 1, &visitor::visit_boolean> {};
class integer : public universal<integer, 2, &visitor::visit_integer> {};
class octet_string : public universal<octet_string, 4, &visitor::visit_octet_string> {};
class null : public universal<null, 5, &visitor::visit_null> {};
class object_identifier : public universal<object_identifier, 6, &visitor::visit_object_identifier> {};
class enumerated : public universal<enumerated, 10, &visitor::visit_enumerated> {};
class utf8string : public universal<utf8string, 12, &visitor::visit_utf8string> {};
class numericstring : public universal<numericstring, 18, &visitor::visit_numericstring> {};
class printablestring : public universal<printablestring, 19, &visitor::visit_printablestring> {};
class t61string : public universal<t61string, 20, &visitor::visit_t61string> {};
class ia5string : public universal<ia5string, 22, &visitor::visit_ia5string> {};
class utctime : public universal<utctime, 23, &visitor::visit_utctime> {};
class generalizedtime : public universal<generalizedtime, 24, &visitor::visit_generalizedtime> {};
class universalstring : public universal<universalstring, 28, &visitor::visit_universalstring> {};
class bmpstring : public universal<bmpstring, 30, &visitor::visit_bmpstring> {};
// An open type: takes whatever element stands in its place.
class any : public universal<any, 0, &visitor::visit_any> {};

// A BIT STRING whose named bits, when the schema's user asks for them, are filled as
// flags by the decoder (bit 0 first).
class bit_string : public universal<bit_string, 3, &visitor::visit_bit_string> {
public:
    // Gives the object n flags, all clear.
    void set_named_bits(size_t n) { m_flags.assign(n, 0); }
    size_t named_bit_count() const { return m_flags.size(); }
    bool named_bit(size_t index) const { return index < m_flags.size() && m_flags[index] != 0; }
    unsigned char* flags() { return m_flags.data(); }

private:
    std::vector<unsigned char> m_flags;
};

}  // namespace asn1
