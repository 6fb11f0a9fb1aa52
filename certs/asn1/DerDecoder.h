#pragma once

#include "certs/asn1/Composite.h"
#include "certs/asn1/DerElement.h"
#include "certs/asn1/UniversalTypes.h"
#include "certs/asn1/Visitor.h"

namespace asn1 {

class DerCoder : public visitor {};

// Fills a schema tree from DER bytes: every type object that matches an element receives
// that element's content octets (shared with the input) as its value. Absent OPTIONAL and
// DEFAULT members are skipped and get no value; SET members must come in declaration
// order; children after the last member are ignored. Data that would make the decoder
// read past its end (truncated or unsupported lengths, a child longer than its parent),
// bad BIT STRING content, or nesting deeper than kMaxDepth make the decode fail.
class DerDecoder : public DerCoder {
public:
    static constexpr int kMaxDepth = 64;

    void visit_choice(choice& t) override;
    void visit_any(any& t) override;
    void visit_boolean(boolean& t) override { DecodePrimitive(t); }
    void visit_integer(integer& t) override { DecodePrimitive(t); }
    void visit_bit_string(bit_string& t) override;
    void visit_octet_string(octet_string& t) override { DecodePrimitive(t); }
    void visit_null(null& t) override { DecodePrimitive(t); }
    void visit_object_identifier(object_identifier& t) override { DecodePrimitive(t); }
    void visit_enumerated(enumerated& t) override { DecodePrimitive(t); }
    void visit_utf8string(utf8string& t) override { DecodePrimitive(t); }
    void visit_sequence(sequence& t) override { DecodeConstructed(t); }
    void visit_set(set& t) override { DecodeConstructed(t); }
    void visit_numericstring(numericstring& t) override { DecodePrimitive(t); }
    void visit_printablestring(printablestring& t) override { DecodePrimitive(t); }
    void visit_t61string(t61string& t) override { DecodePrimitive(t); }
    void visit_ia5string(ia5string& t) override { DecodePrimitive(t); }
    void visit_utctime(utctime& t) override { DecodePrimitive(t); }
    void visit_generalizedtime(generalizedtime& t) override { DecodePrimitive(t); }
    void visit_universalstring(universalstring& t) override { DecodePrimitive(t); }
    void visit_bmpstring(bmpstring& t) override { DecodePrimitive(t); }

private:
    friend bool DerDecode(DerDecoder& decoder, const CByteBuffer& der, primitive& root);

    // Checks the input against the object's identifiers, entering an explicit tag's
    // wrapper; false on a mismatch or on an element that is not whole.
    bool MatchIdentifiers(const primitive& t);
    void DecodePrimitive(primitive& t);
    void DecodeConstructed(composite& t);

    CDerElement m_input;
    bool m_ok = false;
    int m_depth = 0;
};

// Decodes der into the tree under root; false when the bytes do not fit the schema.
// The tree keeps whatever values were filled before a failure; the caller discards it
// then. A decoder serves one decode.
bool DerDecode(DerDecoder& decoder, const CByteBuffer& der, primitive& root);
// The same with a decoder of its own.
bool DerDecode(const CByteBuffer& der, primitive& root);

}  // namespace asn1
