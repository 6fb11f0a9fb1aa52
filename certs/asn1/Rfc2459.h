#pragma once

#include "certs/asn1/Composite.h"
#include "certs/asn1/UniversalTypes.h"

// The subject alternative name and the distinguished-name types it uses. The
// distinguished-name types (Name down to DirectoryString) default to EXPLICIT tagging,
// the general-name types to IMPLICIT.
namespace asn1::RFC2459 {

// DirectoryString ::= CHOICE { TeletexString, PrintableString, UniversalString,
//   UTF8String, BMPString, IA5String }
class DirectoryString : public choice {
public:
    DirectoryString();

    t61string teletexString;
    printablestring printableString;
    universalstring universalString;
    utf8string utf8String;
    bmpstring bmpString;
    ia5string ia5String;
};

class AttributeType : public object_identifier {};
class AttributeValue : public DirectoryString {};

// AttributeTypeAndDistinguishedValue ::= SEQUENCE { type AttributeType, value AttributeValue }
class AttributeTypeAndDistinguishedValue : public sequence {
public:
    AttributeTypeAndDistinguishedValue();

    AttributeType type;
    AttributeValue attributeValue;
};

class RelativeDistinguishedName : public _set_of<AttributeTypeAndDistinguishedValue, 2> {};
class RDNSequence : public _sequence_of<RelativeDistinguishedName, 2> {};

// Name ::= CHOICE { rdnSequence RDNSequence }
class Name : public choice {
public:
    Name();

    RDNSequence rdnSequence;
};

// OtherName ::= SEQUENCE { type-id OBJECT IDENTIFIER, value [0] EXPLICIT ANY }
// The value holds the complete inner element.
class OtherName : public sequence {
public:
    OtherName();

    object_identifier typeId;
    any otherValue;
};

// EDIPartyName ::= SEQUENCE { nameAssigner [0] DirectoryString OPTIONAL,
//   partyName [1] DirectoryString }
class EDIPartyName : public sequence {
public:
    EDIPartyName();

    DirectoryString nameAssigner;
    DirectoryString partyName;
};

// GeneralName ::= CHOICE { otherName [0], rfc822Name [1], dNSName [2], directoryName [4],
//   ediPartyName [5], uniformResourceIdentifier [6], iPAddress [7], registeredID [8] }
// (no x400Address [3]: a name of that form fails the decode).
class GeneralName : public choice {
public:
    GeneralName();

    OtherName otherName;
    ia5string rfc822Name;
    ia5string dNSName;
    Name directoryName;
    EDIPartyName ediPartyName;
    ia5string uniformResourceIdentifier;
    octet_string iPAddress;
    object_identifier registeredID;
};

class GeneralNames : public _sequence_of<GeneralName, 1> {};
class SubjectAltName : public GeneralNames {};

}  // namespace asn1::RFC2459
