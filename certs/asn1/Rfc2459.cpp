/*
 * Sets up the subject-alternative-name schema. Distinguished-name types register their members
 * with EXPLICIT tagging, and general-name types with IMPLICIT. GeneralName gives every alternative
 * its own context tag, so alternatives that share a universal type, such as three IA5Strings, are
 * told apart by identifier alone.
 */
#include "certs/asn1/Rfc2459.h"

namespace asn1::RFC2459 {

namespace {
constexpr Tagging kDistinguishedNames = Tagging::Explicit;
constexpr Tagging kGeneralNames = Tagging::Implicit;
}

DirectoryString::DirectoryString()
{
    add(teletexString, kDistinguishedNames);
    add(printableString, kDistinguishedNames);
    add(universalString, kDistinguishedNames);
    add(utf8String, kDistinguishedNames);
    add(bmpString, kDistinguishedNames);
    add(ia5String, kDistinguishedNames);
}

AttributeTypeAndDistinguishedValue::AttributeTypeAndDistinguishedValue()
{
    add(type, kDistinguishedNames);
    add(attributeValue, kDistinguishedNames);
}

Name::Name()
{
    add(rdnSequence, kDistinguishedNames);
}

OtherName::OtherName()
{
    add(typeId, kGeneralNames);
    add(otherValue, kGeneralNames);
    // The value's element sits inside a constructed [0] wrapper.
    otherValue.set_tag(TagClass::Context, 0, Tagging::Explicit);
}

EDIPartyName::EDIPartyName()
{
    add(nameAssigner, kGeneralNames);
    // Even under IMPLICIT, identifier_form matches a tagged CHOICE by a constructed wrapper around
    // the chosen string, so here that is A0.
    nameAssigner.set_tag(TagClass::Context, 0, Tagging::Implicit);
    nameAssigner.set_presence(Presence::Optional);
    add(partyName, kGeneralNames);
    partyName.set_tag(TagClass::Context, 1, Tagging::Implicit);
}

GeneralName::GeneralName()
{
    // Tag 3 has no entry, so an x400Address matches no alternative.
    const struct {
        primitive& alternative;
        int32_t tag;
    } alternatives[] = {
        {otherName, 0}, {rfc822Name, 1}, {dNSName, 2}, {directoryName, 4},
        {ediPartyName, 5}, {uniformResourceIdentifier, 6}, {iPAddress, 7}, {registeredID, 8},
    };
    for (const auto& entry : alternatives) {
        add(entry.alternative, kGeneralNames);
        // The context tag replaces the universal one. dNSName becomes 0x82, while directoryName,
        // being a CHOICE, becomes the constructed 0xA4.
        entry.alternative.set_tag(TagClass::Context, entry.tag, Tagging::Implicit);
    }
}

}  // namespace asn1::RFC2459
