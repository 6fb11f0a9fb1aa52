#pragma once

#include "certs/asn1/Composite.h"
#include "certs/asn1/Pkcs1.h"
#include "certs/asn1/UniversalTypes.h"

// The X.509 certificate and the extensions the program reads. Members without a tagging
// mode of their own are IMPLICIT (the module's default).
namespace pkcs6 {

class Version : public asn1::integer {};
class CertificateSerialNumber : public asn1::integer {};
class UniqueIdentifier : public asn1::bit_string {};
class AttributeType : public asn1::object_identifier {};
class KeyPurposeId : public asn1::object_identifier {};
// Its user gives it the number of named bits it wants filled.
class KeyUsage : public asn1::bit_string {};

using RSAPublicKey = pkcs1::RSAPublicKey;

// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
class AlgorithmIdentifier : public asn1::sequence {
public:
    AlgorithmIdentifier();

    asn1::object_identifier algorithm;
    asn1::any parameters;
};

// DirectoryString ::= CHOICE { BIT STRING, TeletexString, PrintableString,
//   UniversalString, UTF8String, BMPString, IA5String }, tried in this order.
class DirectoryString : public asn1::choice {
public:
    DirectoryString();

    asn1::bit_string bitString;
    asn1::t61string teletexString;
    asn1::printablestring printableString;
    asn1::universalstring universalString;
    asn1::utf8string utf8String;
    asn1::bmpstring bmpString;
    asn1::ia5string ia5String;
};

class AttributeValue : public DirectoryString {};

// AttributeValueAssertion ::= SEQUENCE { type AttributeType, value AttributeValue }
class AttributeValueAssertion : public asn1::sequence {
public:
    AttributeValueAssertion();

    AttributeType type;
    AttributeValue attributeValue;
};

class RelativeDistinguishedName : public asn1::_set_of<AttributeValueAssertion, 1> {};
class RDNSequence : public asn1::_sequence_of<RelativeDistinguishedName, 1> {};

// Name ::= CHOICE { rdnSequence RDNSequence }
class Name : public asn1::choice {
public:
    Name();

    RDNSequence rdnSequence;
};

// Time ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }
class Time : public asn1::choice {
public:
    Time();

    asn1::utctime utcTime;
    asn1::generalizedtime generalTime;
};

// Validity ::= SEQUENCE { notBefore Time, notAfter Time }
class Validity : public asn1::sequence {
public:
    Validity();

    Time notBefore;
    Time notAfter;
};

// SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier, subjectPublicKey BIT STRING }
class SubjectPublicKeyInfo : public asn1::sequence {
public:
    SubjectPublicKeyInfo();

    AlgorithmIdentifier algorithm;
    asn1::bit_string subjectPublicKey;
};

// Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN DEFAULT FALSE,
//   extnValue OCTET STRING }
class Extension : public asn1::sequence {
public:
    Extension();

    asn1::object_identifier extnID;
    asn1::boolean critical;
    asn1::octet_string extnValue;
};

class Extensions : public asn1::_sequence_of<Extension, 1> {};
class ExtKeyUsageSyntax : public asn1::_sequence_of<KeyPurposeId, 1> {};

// TBSCertificate ::= SEQUENCE { version [0] EXPLICIT Version DEFAULT v1,
//   serialNumber, signature, issuer, validity, subject, subjectPublicKeyInfo,
//   issuerUniqueID [1] IMPLICIT OPTIONAL, subjectUniqueID [2] IMPLICIT OPTIONAL,
//   extensions [3] EXPLICIT Extensions OPTIONAL }
class TBSCertificate : public asn1::sequence {
public:
    TBSCertificate();

    Version version;
    CertificateSerialNumber serialNumber;
    AlgorithmIdentifier signature;
    Name issuer;
    Validity validity;
    Name subject;
    SubjectPublicKeyInfo subjectPublicKeyInfo;
    UniqueIdentifier issuerUniqueID;
    UniqueIdentifier subjectUniqueID;
    Extensions extensions;
};

// Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signature BIT STRING }
class Certificate : public asn1::sequence {
public:
    Certificate();

    TBSCertificate tbsCertificate;
    AlgorithmIdentifier signatureAlgorithm;
    asn1::bit_string signature;
};

}  // namespace pkcs6
