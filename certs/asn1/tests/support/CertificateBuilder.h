/*
 * Builds certificate DER by hand from small TLV helpers, so tests can place exact bytes in any
 * field. Tlv writes a tag and a definite length, and Sequence, Rdn, Attribute and Extension nest
 * Tlv calls. CertificateParts holds one encoded element per TBSCertificate field and defaults to a
 * small version 3 certificate. BuildCertificate wraps those parts, writes the same algorithm
 * element twice and adds a fixed signature BIT STRING.
 */
#pragma once

#include <initializer_list>
#include <string>

#include "certs/asn1/ObjectIdentifiers.h"
#include "certs/asn1/tests/support/DerText.h"
#include "core/ByteBuffer.h"

// Hand-built DER for tests that need exact bytes in a certificate.
namespace certificate_builder {

inline CByteBuffer Bytes(const std::string& text)
{
    return CByteBuffer(text.data(), text.size());
}

// The length form depends on the size. Below 0x80 it is one byte, so 5 gives 05. From 0x80 to 0xFF
// it is preceded by 81, so 0x90 gives 81 90. Larger sizes get 82 and the high byte first, so 0x1A4
// gives 82 01 A4.
inline CByteBuffer Tlv(unsigned char tag, const CByteBuffer& content)
{
    CByteBuffer tlv = CByteBuffer::FromByte(tag);
    const size_t size = content.GetSize();
    if (size >= 0x100)
        tlv.Append(CByteBuffer::FromByte(0x82)).Append(CByteBuffer::FromByte(static_cast<unsigned char>(size >> 8)));
    else if (size >= 0x80)
        tlv.Append(CByteBuffer::FromByte(0x81));
    tlv.Append(CByteBuffer::FromByte(static_cast<unsigned char>(size)));
    return tlv.Append(content);
}

inline CByteBuffer Join(std::initializer_list<CByteBuffer> parts)
{
    CByteBuffer joined("");
    for (const CByteBuffer& part : parts)
        joined.Append(part);
    return joined;
}

inline CByteBuffer Sequence(std::initializer_list<CByteBuffer> parts)
{
    return Tlv(0x30, Join(parts));
}

inline CByteBuffer Oid(const char* dotted)
{
    CByteBuffer contents;
    // ParseDottedOid fills only the contents octets; the tag and length come from Tlv.
    ParseDottedOid(dotted, contents);
    return Tlv(0x06, contents);
}

// One RelativeDistinguishedName holding the given attributes.
inline CByteBuffer Rdn(std::initializer_list<CByteBuffer> attributes)
{
    return Tlv(0x31, Join(attributes));
}

inline CByteBuffer Attribute(const char* oid, unsigned char stringTag, const CByteBuffer& value)
{
    return Sequence({Oid(oid), Tlv(stringTag, value)});
}

inline CByteBuffer Extension(const char* oid, const CByteBuffer& value, bool critical = false)
{
    // A critical extension carries BOOLEAN TRUE between the OID and the OCTET STRING that wraps
    // the value. A non-critical one leaves the boolean out, which DER requires for the default.
    return Tlv(0x30, Join({Oid(oid), critical ? Hex("01 01 FF") : CByteBuffer(""), Tlv(0x04, value)}));
}

struct CertificateParts {
    // [0] EXPLICIT version; empty for a version 1 certificate.
    CByteBuffer version = Tlv(0xA0, Hex("02 01 02"));
    CByteBuffer serial = Hex("02 01 01");
    CByteBuffer issuer = Sequence({Rdn({Attribute("2.5.4.3", 0x0C, Bytes("Issuer"))})});
    CByteBuffer notBefore = Tlv(0x17, Bytes("250101000000Z"));
    CByteBuffer notAfter = Tlv(0x17, Bytes("350101000000Z"));
    CByteBuffer subject = Sequence({Rdn({Attribute("2.5.4.3", 0x0C, Bytes("Subject"))})});
    CByteBuffer publicKeyInfo =
        Sequence({Sequence({Oid("1.2.840.10045.2.1"), Oid("1.2.840.10045.3.1.7")}), Tlv(0x03, Hex("00 04 01 02"))});
    // The Extension elements; none leaves out the [3] element.
    CByteBuffer extensions;
};

inline CByteBuffer BuildCertificate(const CertificateParts& parts)
{
    const CByteBuffer algorithm = Sequence({Oid("1.2.840.10045.4.3.2")});
    // Extensions are wrapped twice, first in a SEQUENCE and then in context tag [3], and only when
    // some are given.
    const CByteBuffer tbs = Sequence({
        parts.version,
        parts.serial,
        algorithm,
        parts.issuer,
        Sequence({parts.notBefore, parts.notAfter}),
        parts.subject,
        parts.publicKeyInfo,
        parts.extensions.IsEmpty() ? CByteBuffer("") : Tlv(0xA3, Tlv(0x30, parts.extensions)),
    });
    return Sequence({tbs, algorithm, Tlv(0x03, Hex("00 30 00"))});
}

}  // namespace certificate_builder
