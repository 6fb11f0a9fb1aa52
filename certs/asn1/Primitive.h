#pragma once

#include <cstdint>
#include <memory>

#include "core/ByteBuffer.h"

namespace asn1 {

class visitor;

enum class Presence : int32_t { Mandatory = 0, Optional = 1, Default = 2 };
enum class TagClass : int32_t { Universal = 0, Application = 1, Context = 2, Private = 3 };
enum class Tagging : int32_t { Unset = 0, Implicit = 1, Explicit = 2 };
enum class Kind : int32_t { Primitive = 0, Choice = 1, Constructed = 2 };

// How a type object shows itself in DER: no identifier of its own (an untagged CHOICE,
// whose alternatives carry them), one identifier, or an explicit tag wrapped around the
// universal identifier.
enum class IdentifierForm { None = 0, Single = 1, Wrapped = 2 };

// Base of every ASN.1 type object of a schema tree. A tree is built whole by the
// constructor of its root type; visitors then fill each node's value (the content octets
// after decoding, or the node's slice path after compiling). Nodes point at each other,
// so they are never copied.
class primitive {
public:
    primitive() = default;
    primitive(const primitive&) = delete;
    primitive& operator=(const primitive&) = delete;
    virtual ~primitive() = default;

    virtual Kind kind() const { return Kind::Primitive; }
    // Explicitly tagged: a constructed wrapper holds the type's own element.
    virtual bool is_explicit() const { return m_tagging == Tagging::Explicit; }
    // The universal tag number of the type; 0 for ANY and CHOICE types.
    virtual int32_t tag_number() const = 0;
    virtual void accept(visitor& v) = 0;

    Presence presence() const { return m_presence; }
    void set_presence(Presence presence) { m_presence = presence; }
    // -1 when the type carries no tag of its own.
    int32_t tag() const { return m_tag; }
    TagClass tag_class() const { return m_tagClass; }
    Tagging tagging() const { return m_tagging; }
    void set_tagging(Tagging tagging) { m_tagging = tagging; }
    // Gives the object a tag of its own; an unset mode keeps the one it has.
    void set_tag(TagClass tagClass, int32_t number, Tagging tagging = Tagging::Unset);

    IdentifierForm identifier_form(unsigned char& outer, unsigned char& inner) const;

    bool has_value() const { return m_value != nullptr; }
    // The shared empty buffer when the object has no value.
    const CByteBuffer& get_value() const { return m_value ? *m_value : EmptyByteBuffer; }
    void set_value(const CByteBuffer& bytes);
    void clear_value() { m_value.reset(); }

private:
    Presence m_presence = Presence::Mandatory;
    int32_t m_tag = -1;
    TagClass m_tagClass = TagClass::Universal;
    Tagging m_tagging = Tagging::Unset;
    std::unique_ptr<CByteBuffer> m_value;
};

}  // namespace asn1
