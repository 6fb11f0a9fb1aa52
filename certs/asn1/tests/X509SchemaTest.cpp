/*
 * Decodes whole certificates with the pkcs6 schema and checks the X509Queries functions on them.
 * Compiling the schema must reproduce the fixed slice table. Certificates come either from
 * CertificateBuilder, which assembles exact DER from hand-picked parts, or from the OpenSSL-backed
 * test support code. The queries are ReadKeyUsage, HasExtendedKeyUsage, GetUserPrincipalName and
 * DescribeDnAttribute. The tests cover absent extensions, malformed extension values, long
 * extension lists and repeated extensions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "certs/asn1/DerDecoder.h"
#include "certs/asn1/Pkcs6.h"
#include "certs/asn1/Rfc2459.h"
#include "certs/asn1/SliceCompiler.h"
#include "certs/asn1/SlicePaths.h"
#include "certs/asn1/X509Queries.h"
#include "certs/asn1/tests/support/CertificateBuilder.h"
#include "certs/asn1/tests/support/TestCertificates.h"

using namespace certificate_builder;

namespace {

// Uses EXPECT, not ASSERT, because a gtest ASSERT cannot return a value. On a failed decode the
// test still gets a certificate object to query.
std::unique_ptr<pkcs6::Certificate> DecodeCertificate(const CByteBuffer& der)
{
    auto certificate = std::make_unique<pkcs6::Certificate>();
    EXPECT_TRUE(asn1::DerDecode(der, *certificate));
    return certificate;
}

// Returns only the content octets of the dotted OID, without tag or length, in the form
// HasExtendedKeyUsage takes.
CByteBuffer Contents(const char* dotted)
{
    CByteBuffer contents;
    ParseDottedOid(dotted, contents);
    return contents;
}

std::string Text(const CByteBuffer& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.GetSize());
}

const char* const kUpn = "1.3.6.1.4.1.311.20.2.3";

}  // namespace

TEST(X509Schema, CompiledPathsAreTheFixedTable)
{
    pkcs6::Certificate certificate;
    asn1::SliceCompiler compiler;
    compiler.compile(certificate);
    const pkcs6::TBSCertificate& tbs = certificate.tbsCertificate;
    // Listed in the order of the X509Slice indices, so entry i must hold the path text of table
    // entry i.
    const asn1::primitive* members[kX509SliceCount] = {
        &tbs.version, &tbs.serialNumber, &tbs.signature, &tbs.issuer.rdnSequence, &tbs.validity,
        &tbs.subject.rdnSequence, &tbs.subjectPublicKeyInfo, &tbs.issuerUniqueID, &tbs.subjectUniqueID,
        &tbs.extensions,
    };
    for (size_t i = 0; i < kX509SliceCount; ++i)
        EXPECT_EQ(Text(members[i]->get_value()), kX509SlicePaths[i]) << i;
    EXPECT_EQ(Text(certificate.get_value()), "!SEQ");
    EXPECT_EQ(Text(tbs.get_value()), "!SEQ{!SEQ");
    // The issuer's own path ends in "!ANY" after the optional version, the serial INTEGER and the
    // signature SEQUENCE. The table entry is for its rdnSequence member instead.
    EXPECT_EQ(Text(tbs.issuer.get_value()), "!SEQ{!SEQ{?CC0!INT!SEQ!ANY");
    EXPECT_EQ(Text(tbs.subjectPublicKeyInfo.subjectPublicKey.get_value()),
              "!SEQ{!SEQ{?CC0!INT!SEQ!ANY!SEQ!ANY!SEQ{!SEQ!BIT");

    pkcs1::RSAPublicKey key;
    // The same compiler then writes paths for a separate, smaller schema, starting again from its
    // own root.
    compiler.compile(key);
    EXPECT_EQ(Text(key.modulus.get_value()), "!SEQ{!INT");
}

TEST(X509Schema, VersionOneCertificateLeavesTheVersionValueless)
{
    CertificateParts parts;
    // An empty version part omits the [0] field, and with no extensions part set no extension is
    // used below.
    parts.version = CByteBuffer("");
    parts.serial = Hex("02 03 00 8F 01");
    const auto certificate = DecodeCertificate(BuildCertificate(parts));
    EXPECT_FALSE(certificate->tbsCertificate.version.has_value());
    EXPECT_EQ(HexText(certificate->tbsCertificate.serialNumber.get_value()), "008F01");
    EXPECT_FALSE(certificate->tbsCertificate.extensions.has_value());
    // Each query must report absence, not fail on the missing extensions member. critical starts
    // true only to show it is not read back here.
    bool critical = true;
    pkcs6::KeyUsage keyUsage;
    EXPECT_FALSE(ReadKeyUsage(*certificate, critical, keyUsage));
    EXPECT_FALSE(HasExtendedKeyUsage(*certificate, Contents("1.3.6.1.5.5.7.3.2")));
    CByteBuffer name;
    EXPECT_FALSE(GetUserPrincipalName(*certificate, name));
}

TEST(X509Schema, ExtensionsWithAndWithoutCriticalFlag)
{
    CertificateParts parts;
    // The first extension has no BOOLEAN and the second has critical TRUE. A missing flag leaves
    // critical without a value instead of holding FALSE.
    parts.extensions = Join({Extension("2.5.29.15", Hex("03 02 05 A0")), Extension("2.5.29.19", Hex("30 00"), true)});
    const auto certificate = DecodeCertificate(BuildCertificate(parts));
    const pkcs6::Extensions& extensions = certificate->tbsCertificate.extensions;
    ASSERT_EQ(extensions.size(), 2u);
    EXPECT_FALSE(extensions[0].critical.has_value());
    EXPECT_EQ(HexText(extensions[0].extnValue.get_value()), "030205A0");
    EXPECT_EQ(HexText(extensions[1].critical.get_value()), "FF");
}

TEST(X509Schema, KeyUsage)
{
    // bits[i] is the expected named bit i, with bit 0 the most significant bit of the first
    // content byte. 03 02 05 A0 has 5 unused bits over 1010 0000, giving bits 0 and 2. 01 06 gives
    // bits 5 and 6. 07 80 80 gives bits 0 and 8.
    const struct {
        const char* name;
        CByteBuffer extension;
        bool ok;
        bool critical;
        bool bits[9];
    } cases[] = {
        {"not critical", Extension("2.5.29.15", Hex("03 02 05 A0")), true, false, {1, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"critical", Extension("2.5.29.15", Hex("03 02 01 06"), true), true, true, {0, 0, 0, 0, 0, 1, 1, 0, 0}},
        {"decipher only", Extension("2.5.29.15", Hex("03 03 07 80 80")), true, false, {1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"not a bit string", Extension("2.5.29.15", Hex("04 01 00")), false, false, {0}},
        {"bad bit string", Extension("2.5.29.15", Hex("03 02 09 FF")), false, false, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CertificateParts parts;
        parts.extensions = c.extension;
        const auto certificate = DecodeCertificate(BuildCertificate(parts));
        pkcs6::KeyUsage keyUsage;
        // Nine named bits are declared before reading, so named_bit can be queried for bits 0 to
        // 8.
        keyUsage.set_named_bits(9);
        // critical starts opposite to the expected value, so the check proves ReadKeyUsage wrote
        // it.
        bool critical = !c.critical;
        EXPECT_EQ(ReadKeyUsage(*certificate, critical, keyUsage), c.ok);
        EXPECT_EQ(critical, c.critical);
        for (size_t bit = 0; bit < 9; ++bit)
            EXPECT_EQ(keyUsage.named_bit(bit), c.bits[bit]) << bit;
    }
}

TEST(X509Schema, ExtendedKeyUsage)
{
    const CByteBuffer clientAuth = Contents("1.3.6.1.5.5.7.3.2");
    CByteBuffer many;
    // Forty other purposes go before clientAuth, so the search must reach a late entry.
    for (int i = 0; i < 40; ++i)
        many.Append(Oid(("1.2.3." + std::to_string(i)).c_str()));
    const struct {
        const char* name;
        CByteBuffer purposes;
        bool listed;
    } cases[] = {
        {"listed", Join({Oid("1.3.6.1.5.5.7.3.1"), Oid("1.3.6.1.5.5.7.3.2")}), true},
        {"not listed", Join({Oid("1.3.6.1.5.5.7.3.1")}), false},
        {"after 40 others", Join({many, Oid("1.3.6.1.5.5.7.3.2")}), true},
        {"not OIDs", Hex("04 01 00"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CertificateParts parts;
        parts.extensions = Extension("2.5.29.37", Tlv(0x30, c.purposes));
        const auto certificate = DecodeCertificate(BuildCertificate(parts));
        EXPECT_EQ(HasExtendedKeyUsage(*certificate, clientAuth), c.listed);
    }
}

TEST(X509Schema, UserPrincipalName)
{
    // Builds an otherName: [0] holding the type OID and a [0] explicit wrapper around the value.
    const auto otherName = [](const char* oid, const CByteBuffer& inner) {
        return Tlv(0xA0, Join({Oid(oid), Tlv(0xA0, inner)}));
    };
    const CByteBuffer upn = otherName(kUpn, Tlv(0x0C, Bytes("user@example.com")));
    const struct {
        const char* name;
        CByteBuffer generalNames;
        bool found;
        const char* value;
    } cases[] = {
        {"UTF8String", upn, true, "user@example.com"},
        {"after other names", Join({Tlv(0x81, Bytes("a@b")), otherName("1.2.3.4", Tlv(0x0C, Bytes("x"))), upn}), true,
         "user@example.com"},
        {"PrintableString", otherName(kUpn, Tlv(0x13, Bytes("user"))), true, ""},
        {"directory name", Join({Tlv(0xA4, Sequence({Rdn({Attribute("2.5.4.3", 0x0C, Bytes("x"))})})), upn}), true,
         "user@example.com"},
        {"x400Address", Join({Tlv(0xA3, Hex("30 00")), upn}), false, ""},
        {"none", Tlv(0x82, Bytes("host.example")), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CertificateParts parts;
        parts.extensions = Extension("2.5.29.17", Tlv(0x30, c.generalNames));
        const auto certificate = DecodeCertificate(BuildCertificate(parts));
        // name starts non-empty so the check shows GetUserPrincipalName replaced it.
        CByteBuffer name("unchanged");
        EXPECT_EQ(GetUserPrincipalName(*certificate, name), c.found);
        if (c.found) {
            EXPECT_EQ(Text(name), c.value);
        }
    }
}

TEST(X509Schema, SecondSubjectAltNameExtensionIsSearchedToo)
{
    CertificateParts parts;
    // The first subjectAltName holds only an rfc822Name. The UPN is only in the second, so the
    // lookup must go on past the first matching extension.
    parts.extensions = Join({
        Extension("2.5.29.17", Tlv(0x30, Tlv(0x81, Bytes("a@b")))),
        Extension("2.5.29.17", Tlv(0x30, Tlv(0xA0, Join({Oid(kUpn), Tlv(0xA0, Tlv(0x0C, Bytes("second")))})))),
    });
    const auto certificate = DecodeCertificate(BuildCertificate(parts));
    CByteBuffer name;
    ASSERT_TRUE(GetUserPrincipalName(*certificate, name));
    EXPECT_EQ(Text(name), "second");
}

TEST(X509Schema, DescribeDnAttribute)
{
    // shortName is the expected label. Known attribute types get short names, and an unnamed type
    // falls back to its dotted OID. bytes is the value's content octets, and kind records which
    // string type carried them.
    const struct {
        const char* name;
        CByteBuffer attribute;
        bool ok;
        const char* shortName;
        const char* bytes;
        DnStringKind kind;
    } cases[] = {
        {"unnamed type", Attribute("2.5.4.45", 0x13, Bytes("id")), true, "2.5.4.45", "6964", DnStringKind::Printable},
        {"common name", Attribute("2.5.4.3", 0x0C, Bytes("ab")), true, "cn", "6162", DnStringKind::Utf8},
        {"BMPString", Attribute("2.5.4.10", 0x1E, Hex("00 41 00 42")), true, "o", "00410042", DnStringKind::Bmp},
        {"T61String", Attribute("2.5.4.7", 0x14, Hex("E9")), true, "l", "E9", DnStringKind::Teletex},
        {"UniversalString", Attribute("2.5.4.7", 0x1C, Hex("00 00 00 41")), true, "l", "00000041",
         DnStringKind::Universal},
        {"IA5String", Attribute("1.2.840.113549.1.9.1", 0x16, Bytes("a@b")), true, "e", "614062", DnStringKind::Ia5},
        {"BIT STRING", Attribute("2.5.4.3", 0x03, Hex("00 41")), false, "", "", DnStringKind::Utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pkcs6::AttributeValueAssertion attribute;
        ASSERT_TRUE(asn1::DerDecode(c.attribute, attribute));
        CByteBuffer shortName;
        CByteBuffer bytes;
        DnStringKind kind = DnStringKind::Utf8;
        ASSERT_EQ(DescribeDnAttribute(attribute, shortName, bytes, kind), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(Text(shortName), c.shortName);
        EXPECT_EQ(HexText(bytes), c.bytes);
        EXPECT_EQ(kind, c.kind);
    }
    pkcs6::AttributeValueAssertion numeric;
    // Unlike a BIT STRING, a NumericString value must fail at decode time.
    EXPECT_FALSE(asn1::DerDecode(Attribute("2.5.4.3", 0x12, Bytes("12")), numeric)) << "NumericString is no DirectoryString";
}

TEST(X509Schema, AlgorithmParametersAndNames)
{
    pkcs6::AlgorithmIdentifier absent;
    // AlgorithmIdentifier with the parameters omitted leaves them without a value. With an
    // explicit NULL they have a value whose content is empty.
    ASSERT_TRUE(asn1::DerDecode(Sequence({Oid("1.2.840.10045.4.3.2")}), absent));
    EXPECT_FALSE(absent.parameters.has_value());
    pkcs6::AlgorithmIdentifier null;
    ASSERT_TRUE(asn1::DerDecode(Sequence({Oid("1.2.840.113549.1.1.11"), Hex("05 00")}), null));
    EXPECT_TRUE(null.parameters.has_value());
    EXPECT_TRUE(null.parameters.get_value().IsEmpty());

    asn1::RFC2459::GeneralName directory;
    // directoryName is [4] around a Name. The decoded RDN must have the Explicit mode.
    ASSERT_TRUE(asn1::DerDecode(Tlv(0xA4, Sequence({Rdn({Attribute("2.5.4.3", 0x13, Bytes("x"))})})), directory));
    ASSERT_EQ(directory.directoryName.rdnSequence.size(), 1u);
    EXPECT_EQ(directory.directoryName.rdnSequence[0].size(), 1u);
    EXPECT_EQ(directory.directoryName.rdnSequence[0].tagging(), asn1::Tagging::Explicit);
}

TEST(X509Schema, ManyExtensionsAndMultiValuedNamesFromOpenSsl)
{
    test_certificates::Request request;
    // The first RDN is multi-valued with three attributes, and the second holds C alone.
    request.subject = "/CN=a+OU=b+O=c/C=GB";
    for (int i = 1; i <= 40; ++i)
        request.extensions.push_back("1.2.3." + std::to_string(i) + "=ASN1:UTF8String:v");
    request.extensions.push_back("keyUsage=critical,keyCertSign");
    const CByteBuffer der = test_certificates::MakeCertificate(request);
    ASSERT_FALSE(der.IsEmpty());
    const auto certificate = DecodeCertificate(der);
    // At least the 41 requested extensions must decode. keyUsage comes last, so ReadKeyUsage must
    // search past the 40 others. keyCertSign is named bit 5.
    EXPECT_GE(certificate->tbsCertificate.extensions.size(), 41u);
    const pkcs6::RDNSequence& subject = certificate->tbsCertificate.subject.rdnSequence;
    ASSERT_EQ(subject.size(), 2u);
    EXPECT_EQ(subject[0].size(), 3u);
    pkcs6::KeyUsage keyUsage;
    keyUsage.set_named_bits(9);
    bool critical = false;
    ASSERT_TRUE(ReadKeyUsage(*certificate, critical, keyUsage)) << "found after 40 other extensions";
    EXPECT_TRUE(critical);
    EXPECT_TRUE(keyUsage.named_bit(5));
}
