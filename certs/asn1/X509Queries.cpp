/*
 * Answers questions about a decoded pkcs6::Certificate. The code finds an extension by comparing
 * the content octets of tbsCertificate.extensions identifiers, then decodes that extension's
 * extnValue octets into a schema type with asn1::DerDecode. Identifier contents live in
 * function-local statics, built on first call from literal bytes or from ParseDottedOid.
 */
#include "certs/asn1/X509Queries.h"

#include "certs/asn1/DerDecoder.h"
#include "certs/asn1/DerElement.h"
#include "certs/asn1/ObjectIdentifiers.h"
#include "certs/asn1/Rfc2459.h"

namespace {

const CByteBuffer& SubjectAltNameOid()
{
    static const CByteBuffer contents("\x55\x1D\x11", 3);
    return contents;
}

const CByteBuffer& ExtKeyUsageOid()
{
    static const CByteBuffer contents("\x55\x1D\x25", 3);
    return contents;
}

// Contents stay as constructed, empty, when the text does not parse.
CByteBuffer OidContents(const char* dotted)
{
    CByteBuffer contents;
    ParseDottedOid(dotted, contents);
    return contents;
}

// The first extension with the identifier, or null.
const pkcs6::Extension* FindExtension(const pkcs6::Certificate& certificate, const CByteBuffer& oid)
{
    const pkcs6::Extensions& extensions = certificate.tbsCertificate.extensions;
    // Linear scan in certificate order, so a later duplicate of the same extension is never seen.
    for (size_t i = 0; i < extensions.size(); ++i) {
        if (extensions[i].extnID.get_value().IsEqual(oid))
            return &extensions[i];
    }
    return nullptr;
}

}  // namespace

bool DescribeDnAttribute(const pkcs6::AttributeValueAssertion& attribute, CByteBuffer& name, CByteBuffer& bytes,
                         DnStringKind& kind)
{
    // An empty short name means the table has no entry. The dotted text is used instead, and
    // contents that OidToText cannot render fail the whole call.
    const char* shortName = LookupDnShortName(attribute.type.get_value());
    if (*shortName != '\0')
        name = CByteBuffer(shortName);
    else if (!OidToText(attribute.type.get_value(), name))
        return false;

    const pkcs6::AttributeValue& value = attribute.attributeValue;
    if (!value.has_value())
        return false;
    // References to the CHOICE's alternatives. Array order is the test order, and the first
    // alternative holding a value decides the kind.
    const struct {
        const asn1::primitive& alternative;
        DnStringKind kind;
    } strings[] = {
        {value.teletexString, DnStringKind::Teletex}, {value.printableString, DnStringKind::Printable},
        {value.universalString, DnStringKind::Universal}, {value.utf8String, DnStringKind::Utf8},
        {value.bmpString, DnStringKind::Bmp}, {value.ia5String, DnStringKind::Ia5},
    };
    for (const auto& string : strings) {
        if (string.alternative.has_value()) {
            // The bytes come from the CHOICE itself rather than from the alternative that matched.
            bytes = value.get_value();
            kind = string.kind;
            return true;
        }
    }
    return false;
}

bool ReadKeyUsage(const pkcs6::Certificate& certificate, bool& critical, pkcs6::KeyUsage& keyUsage)
{
    static const CByteBuffer keyUsageOid = OidContents("2.5.29.15");
    const pkcs6::Extension* extension = FindExtension(certificate, keyUsageOid);
    if (extension == nullptr)
        return false;
    // Reads the stored critical octets as a BOOLEAN.
    critical = CDerElement(extension->critical.get_value()).GetBoolean();
    // The decode result is the answer. keyUsage's named bits must already be sized by the caller
    // for flags to be filled.
    return asn1::DerDecode(extension->extnValue.get_value(), keyUsage);
}

bool HasExtendedKeyUsage(const pkcs6::Certificate& certificate, const CByteBuffer& purpose)
{
    const pkcs6::Extension* extension = FindExtension(certificate, ExtKeyUsageOid());
    if (extension == nullptr)
        return false;
    pkcs6::ExtKeyUsageSyntax purposes;
    if (!asn1::DerDecode(extension->extnValue.get_value(), purposes))
        return false;
    // Purposes are compared by DER content octets, so the caller passes contents, not dotted text.
    for (size_t i = 0; i < purposes.size(); ++i) {
        if (purposes[i].get_value().IsEqual(purpose))
            return true;
    }
    return false;
}

bool GetUserPrincipalName(const pkcs6::Certificate& certificate, CByteBuffer& name)
{
    static const CByteBuffer upnOid = OidContents("1.3.6.1.4.1.311.20.2.3");
    const pkcs6::Extensions& extensions = certificate.tbsCertificate.extensions;
    // Unlike FindExtension, this tries every subjectAltName extension, and one that fails to
    // decode is skipped rather than ending the search.
    for (size_t i = 0; i < extensions.size(); ++i) {
        if (!extensions[i].extnID.get_value().IsEqual(SubjectAltNameOid()))
            continue;
        asn1::RFC2459::SubjectAltName names;
        if (!asn1::DerDecode(extensions[i].extnValue.get_value(), names))
            continue;
        for (size_t n = 0; n < names.size(); ++n) {
            const asn1::RFC2459::OtherName& other = names[n].otherName;
            if (!other.has_value() || !other.typeId.get_value().IsEqual(upnOid))
                continue;
            // Returns at the first otherName whose type matches the UPN identifier, even if later
            // entries match too.
            name = CDerElement(other.otherValue.get_value()).GetSliceValue("!UT8").GetBytes();
            return true;
        }
    }
    return false;
}
