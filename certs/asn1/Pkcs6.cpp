/*
 * Each constructor registers its members with add in the order they occur in the DER, using the
 * module's IMPLICIT default. It then sets a tag or presence on the members that need one. Member
 * objects are constructed before the body runs, so Certificate's constructor receives subtrees
 * that are already complete.
 */
#include "certs/asn1/Pkcs6.h"

namespace pkcs6 {

using asn1::Presence;
using asn1::TagClass;
using asn1::Tagging;

namespace {
constexpr Tagging kModule = Tagging::Implicit;
}

AlgorithmIdentifier::AlgorithmIdentifier()
{
    add(algorithm, kModule);
    add(parameters, kModule);
    // When parameters is absent, the decode skips it and it has no value.
    parameters.set_presence(Presence::Optional);
}

DirectoryString::DirectoryString()
{
    add(bitString, kModule);
    add(teletexString, kModule);
    add(printableString, kModule);
    add(universalString, kModule);
    add(utf8String, kModule);
    add(bmpString, kModule);
    add(ia5String, kModule);
}

AttributeValueAssertion::AttributeValueAssertion()
{
    add(type, kModule);
    add(attributeValue, kModule);
}

Name::Name()
{
    add(rdnSequence, kModule);
}

Time::Time()
{
    add(utcTime, kModule);
    add(generalTime, kModule);
}

Validity::Validity()
{
    add(notBefore, kModule);
    add(notAfter, kModule);
}

SubjectPublicKeyInfo::SubjectPublicKeyInfo()
{
    add(algorithm, kModule);
    add(subjectPublicKey, kModule);
}

Extension::Extension()
{
    add(extnID, kModule);
    add(critical, kModule);
    // A DEFAULT member that is absent from the DER gets no value.
    critical.set_presence(Presence::Default);
    add(extnValue, kModule);
}

TBSCertificate::TBSCertificate()
{
    add(version, kModule);
    // The version INTEGER sits inside a constructed [0] wrapper, and the whole element may be
    // absent.
    version.set_tag(TagClass::Context, 0, Tagging::Explicit);
    version.set_presence(Presence::Default);
    add(serialNumber, kModule);
    add(signature, kModule);
    add(issuer, kModule);
    add(validity, kModule);
    add(subject, kModule);
    add(subjectPublicKeyInfo, kModule);
    add(issuerUniqueID, kModule);
    // With IMPLICIT [1], the context tag takes the place of the BIT STRING identifier.
    issuerUniqueID.set_tag(TagClass::Context, 1, Tagging::Implicit);
    issuerUniqueID.set_presence(Presence::Optional);
    add(subjectUniqueID, kModule);
    subjectUniqueID.set_tag(TagClass::Context, 2, Tagging::Implicit);
    subjectUniqueID.set_presence(Presence::Optional);
    add(extensions, kModule);
    // With EXPLICIT [3], a constructed wrapper holds the whole SEQUENCE OF.
    extensions.set_tag(TagClass::Context, 3, Tagging::Explicit);
    extensions.set_presence(Presence::Optional);
}

Certificate::Certificate()
{
    add(tbsCertificate, kModule);
    add(signatureAlgorithm, kModule);
    add(signature, kModule);
}

}  // namespace pkcs6
