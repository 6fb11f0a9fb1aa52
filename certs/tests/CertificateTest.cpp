/*
 * Checks what CCertificate reports for certificates built byte by byte with the certificate
 * builder: subject attributes in rank order with their summaries, value texts for each string
 * type, validity dates with calendar checks, version, serial and key, key usages and the principal
 * name, inputs that are no certificate, and copies and building on several threads. Each test sets
 * only the CertificateParts fields it varies and leaves the rest at the builder's defaults. It
 * then compares the decoded results with expected UTF-8 texts or numbers, and expects a decode
 * error only where a case says so.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "certs/Certificate.h"
#include "certs/asn1/DerElement.h"
#include "certs/asn1/tests/support/CertificateBuilder.h"

using namespace certificate_builder;

namespace {

std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Keeps the order of the field list so that a whole list can be compared in one EXPECT_EQ.
std::vector<std::pair<std::string, std::string>> Fields(const CCertificate::FieldList& fields)
{
    std::vector<std::pair<std::string, std::string>> texts;
    for (const CCertificate::Field& field : fields)
        texts.emplace_back(Utf8(field.first), Utf8(field.second));
    return texts;
}

// Wraps the RDNs, in the given order, in a SEQUENCE (tag 0x30) to form a Name; an empty list gives
// the empty sequence.
CByteBuffer NameOf(std::initializer_list<CByteBuffer> rdns)
{
    return Tlv(0x30, Join(rdns));
}

// A one-attribute RDN whose value is a UTF8String (tag 0x0C).
CByteBuffer Utf8Attribute(const char* oid, const char* text)
{
    return Rdn({Attribute(oid, 0x0C, Bytes(text))});
}

// Seconds since 1970 of a UTC date.
int64_t Seconds(const wxDateTime& instant)
{
    // Integer division truncates toward zero, so the expected counts below are in whole seconds;
    // 2038's .5 fraction is dropped.
    return instant.GetValue().GetValue() / 1000;
}

// Dotted OIDs of the attribute types the tests use; kEmail is reported as "E-mail (E)".
const char* const kCn = "2.5.4.3";
const char* const kOu = "2.5.4.11";
const char* const kO = "2.5.4.10";
const char* const kC = "2.5.4.6";
const char* const kEmail = "1.2.840.113549.1.9.1";

using Pairs = std::vector<std::pair<std::string, std::string>>;

}  // namespace

// Attributes come out ranked: CN, OU, O, C, with title ahead of types without a name ("Unknown").
// Within one rank the later attribute in the Name comes first, so OU "A" then "B" gives B, A. The
// summary is the first CN, or without one the OU and O values joined by "/", or the e-mail;
// otherwise it is "unknown". Names joins all ranked values with ", ". Only the first attribute of
// each RDN counts, and an empty RDN adds nothing.
TEST(Certificate, NamesAreSortedByRankAndSummarised)
{
    const struct {
        const char* name;
        CByteBuffer subject;
        Pairs attributes;
        const char* summary;
        const char* names;
        const char* commonName;
    } cases[] = {
        {"C, O, OU, CN",
         NameOf({Rdn({Attribute(kC, 0x13, Bytes("GB"))}), Utf8Attribute(kO, "Org"), Utf8Attribute(kOu, "Unit"),
                 Utf8Attribute(kCn, "Test User")}),
         {{"Common Name (CN)", "Test User"},
          {"Organisational Unit (OU)", "Unit"},
          {"Organisation (O)", "Org"},
          {"Country Name (C)", "GB"}},
         "Test User", "Test User, Unit, Org, GB", "Test User"},
        {"no common name", NameOf({Utf8Attribute(kO, "Org"), Utf8Attribute(kOu, "Unit")}),
         {{"Organisational Unit (OU)", "Unit"}, {"Organisation (O)", "Org"}}, "Unit/Org", "Unit, Org", ""},
        {"two OUs", NameOf({Utf8Attribute(kOu, "A"), Utf8Attribute(kOu, "B")}),
         {{"Organisational Unit (OU)", "B"}, {"Organisational Unit (OU)", "A"}}, "B/A", "B, A", ""},
        {"two CNs", NameOf({Utf8Attribute(kCn, "First"), Utf8Attribute(kCn, "Second")}),
         {{"Common Name (CN)", "Second"}, {"Common Name (CN)", "First"}}, "Second", "Second, First", "Second"},
        {"e-mail only", NameOf({Rdn({Attribute(kEmail, 0x16, Bytes("a@b.example"))})}),
         {{"E-mail (E)", "a@b.example"}}, "a@b.example", "a@b.example", ""},
        {"unknown types rank last",
         NameOf({Utf8Attribute("0.9.2342.19200300.100.1.1", "uid"), Utf8Attribute("2.5.4.45", "x"),
                 Utf8Attribute("2.5.4.12", "Dr")}),
         {{"Title", "Dr"}, {"Unknown", "x"}, {"Unknown", "uid"}}, "unknown", "Dr, x, uid", ""},
        {"first attribute of each RDN",
         NameOf({Rdn({Attribute(kCn, 0x0C, Bytes("a")), Attribute(kOu, 0x0C, Bytes("b"))}), Rdn({})}),
         {{"Common Name (CN)", "a"}}, "a", "a", "a"},
        {"empty", NameOf({}), {}, "unknown", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CertificateParts parts;
        parts.subject = c.subject;
        const CCertificate certificate(BuildCertificate(parts));
        ASSERT_FALSE(certificate.HasDecodeError());
        EXPECT_EQ(Fields(certificate.GetSubjectAttributes()), c.attributes);
        EXPECT_EQ(Utf8(certificate.GetSubjectSummary()), c.summary);
        EXPECT_EQ(Utf8(certificate.GetSubjectNames()), c.names);
        EXPECT_EQ(Utf8(certificate.GetSubjectCommonName()), c.commonName);
        // The builder's default issuer summarises as "Issuer" in every case.
        EXPECT_EQ(Utf8(certificate.GetIssuerSummary()), "Issuer");
        // The subject DER is returned exactly as built; comparing it as hex text gives readable
        // failures.
        EXPECT_EQ(HexText(certificate.GetSubjectDer()), HexText(c.subject));
    }
}

// Each string type has its own rule. BMPString takes two bytes per character and joins surrogate
// pairs; UniversalString takes four bytes per character. A T61String byte maps to one character,
// so E9 gives the two UTF-8 bytes C3 A9. Leftover bytes at the end, such as an odd BMP byte or two
// of four UniversalString bytes, give one replacement character. A zero character shows as
// backslash-zero, and a byte that is no UTF-8 gives a replacement.
TEST(Certificate, ValueTextsByStringType)
{
    const struct {
        const char* name;
        unsigned char tag;
        CByteBuffer bytes;
        const char* text;
    } cases[] = {
        {"BMPString", 0x1E, Hex("00 41 00 42"), "AB"},
        {"BMPString, odd byte", 0x1E, Hex("00 41 00"), "A\xEF\xBF\xBD"},
        {"BMPString, zero character", 0x1E, Hex("00 41 00 00 00 42"), "A\\0B"},
        {"BMPString, surrogate pair", 0x1E, Hex("D8 3D DE 00"), "\xF0\x9F\x98\x80"},
        {"UTF8String", 0x0C, Hex("C3 A9"), "\xC3\xA9"},
        {"UTF8String, zero byte", 0x0C, Hex("61 00 62"), "a\\0b"},
        {"UTF8String, not UTF-8", 0x0C, Hex("61 FF"), "a\xEF\xBF\xBD"},
        {"T61String", 0x14, Hex("E9 74 E9"), "\xC3\xA9t\xC3\xA9"},
        {"PrintableString", 0x13, Bytes("Org Ltd"), "Org Ltd"},
        {"IA5String", 0x16, Bytes("a@b"), "a@b"},
        {"UniversalString", 0x1C, Hex("00 00 00 41 00 00 00 E9"), "A\xC3\xA9"},
        {"UniversalString, cut character", 0x1C, Hex("00 00 00 41 00 00"), "A\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CertificateParts parts;
        parts.subject = NameOf({Rdn({Attribute(kO, c.tag, c.bytes)})});
        const CCertificate certificate(BuildCertificate(parts));
        ASSERT_FALSE(certificate.HasDecodeError());
        // The Name holds one RDN with one O attribute, so exactly one attribute is expected.
        ASSERT_EQ(certificate.GetSubjectAttributes().size(), 1u);
        EXPECT_EQ(Utf8(certificate.GetSubjectAttributes()[0].second), c.text);
    }
}

// UTCTime years 00 to 50 read as 20xx and 51 to 99 as 19xx: 50 gives 2050 (2524608000 s) and 51
// gives 1951. "691231235959Z" is -1, one second before 1970. Any value outside the calendar makes
// the whole certificate a decode error: month 0 or 13, day 0, 30 February, 29 February in 2001 or
// 2100 (2000 is accepted), hour 24, minute 60 or second 60. So does a letter, a short form, an
// offset or an empty value.
TEST(Certificate, Dates)
{
    const struct {
        const char* name;
        CByteBuffer time;
        bool ok;
        int year;
        int month;
        int day;
        int64_t seconds;
    } cases[] = {
        {"UTCTime 50 is 2050", Tlv(0x17, Bytes("500101000000Z")), true, 2050, 1, 1, 2524608000},
        {"UTCTime 51 is 1951", Tlv(0x17, Bytes("510101000000Z")), true, 1951, 1, 1, -599616000},
        {"UTCTime 69-12-31 23:59:59", Tlv(0x17, Bytes("691231235959Z")), true, 1969, 12, 31, -1},
        {"UTCTime leap day", Tlv(0x17, Bytes("000229120000Z")), true, 2000, 2, 29, 951825600},
        {"GeneralizedTime", Tlv(0x18, Bytes("20491231235959Z")), true, 2049, 12, 31, 2524607999},
        {"GeneralizedTime far", Tlv(0x18, Bytes("99991231235959Z")), true, 9999, 12, 31, 253402300799},
        {"GeneralizedTime fraction", Tlv(0x18, Bytes("20380119031408.5Z")), true, 2038, 1, 19, 2147483648},
        {"month 13", Tlv(0x17, Bytes("501301000000Z")), false, 0, 0, 0, 0},
        {"month 0", Tlv(0x17, Bytes("500001000000Z")), false, 0, 0, 0, 0},
        {"30 February", Tlv(0x17, Bytes("500230000000Z")), false, 0, 0, 0, 0},
        {"29 February 2001", Tlv(0x17, Bytes("010229000000Z")), false, 0, 0, 0, 0},
        {"29 February 2100", Tlv(0x18, Bytes("21000229000000Z")), false, 0, 0, 0, 0},
        {"day 0", Tlv(0x17, Bytes("500100000000Z")), false, 0, 0, 0, 0},
        {"hour 24", Tlv(0x17, Bytes("500101240000Z")), false, 0, 0, 0, 0},
        {"minute 60", Tlv(0x17, Bytes("500101006000Z")), false, 0, 0, 0, 0},
        {"second 60", Tlv(0x17, Bytes("500101000060Z")), false, 0, 0, 0, 0},
        {"letter", Tlv(0x17, Bytes("5001010000a0Z")), false, 0, 0, 0, 0},
        {"short UTCTime", Tlv(0x17, Bytes("5001010000Z")), false, 0, 0, 0, 0},
        {"UTCTime with an offset", Tlv(0x17, Bytes("500101000000+0100")), false, 0, 0, 0, 0},
        {"short GeneralizedTime", Tlv(0x18, Bytes("2050010100000")), false, 0, 0, 0, 0},
        {"empty", Tlv(0x17, CByteBuffer("")), false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CertificateParts parts;
        parts.notAfter = c.time;
        const CCertificate certificate(BuildCertificate(parts));
        // ASSERT stops the test at the first case whose decode result differs, so that case never
        // reaches the date checks.
        ASSERT_EQ(certificate.HasDecodeError(), !c.ok);
        if (!c.ok) {
            EXPECT_FALSE(certificate.GetValidTo().IsValid());
            EXPECT_FALSE(certificate.GetValidFrom().IsValid());
            // After a decode error nothing is reported, not even the start date or the subject,
            // although only the end date was bad.
            EXPECT_TRUE(certificate.GetSubjectAttributes().empty());
            continue;
        }
        EXPECT_EQ(Seconds(certificate.GetValidTo()), c.seconds);
        // wx months are zero-based, hence the +1 below.
        const wxDateTime::Tm utc = certificate.GetValidTo().GetTm(wxDateTime::UTC);
        EXPECT_EQ(utc.year, c.year);
        EXPECT_EQ(utc.mon + 1, c.month);
        EXPECT_EQ(utc.mday, c.day);
        // The start date keeps the builder's default in every good case.
        EXPECT_EQ(Seconds(certificate.GetValidFrom()), 1735689600);
    }
}

TEST(Certificate, SerialVersionAndKey)
{
    // A leading zero byte, then 256 bytes of C5, whose top bit is set. Key size 2048 is 256 × 8,
    // so the leading zero is not counted.
    CByteBuffer modulus = Hex("00");
    modulus.Append(CByteBuffer().Fill(256, 0xC5));
    const CByteBuffer rsaKeyInfo = Sequence({
        Sequence({Oid("1.2.840.113549.1.1.1"), Hex("05 00")}),
        Tlv(0x03, Join({Hex("00"), Sequence({Tlv(0x02, modulus), Hex("02 03 01 00 01")})})),
    });
    // RSA algorithm, but the bit string holds no key sequence. This still decodes and reports "RSA
    // (unknown length)" with size 0.
    const CByteBuffer badRsaKeyInfo = Sequence({
        Sequence({Oid("1.2.840.113549.1.1.1"), Hex("05 00")}),
        Tlv(0x03, Hex("00 04 01 02")),
    });
    const struct {
        const char* name;
        CByteBuffer version;
        CByteBuffer serial;
        CByteBuffer keyInfo;
        const char* versionText;
        const char* serialText;
        const char* keyText;
        uint32_t keySize;
        bool rsa;
    } cases[] = {
        {"v3 EC", Tlv(0xA0, Hex("02 01 02")), Hex("02 03 00 8F 01"), CertificateParts().publicKeyInfo, "V3",
         "00:8F:01", "unknown", 0, false},
        {"v1 RSA", CByteBuffer(""), Hex("02 01 05"), rsaKeyInfo, "V1", "05", "RSA (2048 bits)", 2048, true},
        {"v2", Tlv(0xA0, Hex("02 01 01")), Hex("02 01 05"), rsaKeyInfo, "V2", "05", "RSA (2048 bits)", 2048, true},
        {"v6", Tlv(0xA0, Hex("02 01 05")), Hex("02 01 05"), badRsaKeyInfo, "unknown", "05", "RSA (unknown length)", 0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CertificateParts parts;
        parts.version = c.version;
        parts.serial = c.serial;
        parts.publicKeyInfo = c.keyInfo;
        const CCertificate certificate(BuildCertificate(parts));
        ASSERT_FALSE(certificate.HasDecodeError());
        EXPECT_EQ(Utf8(certificate.GetVersionText()), c.versionText);
        EXPECT_EQ(Utf8(certificate.GetSerialText()), c.serialText);
        // The serial number is the INTEGER's content octets, without tag or length.
        EXPECT_EQ(HexText(certificate.GetSerialNumber()), HexText(CDerElement(c.serial).GetValue()));
        EXPECT_EQ(Utf8(certificate.GetKeyDescription()), c.keyText);
        EXPECT_EQ(certificate.GetKeySize(), c.keySize);
        EXPECT_EQ(certificate.IsRsaKey(), c.rsa);
        // The modulus must be keySize / 8 bytes: 256 for 2048 bits, and empty when the size is
        // unknown.
        EXPECT_EQ(certificate.GetModulus().GetSize(), c.keySize / 8);
    }
}

TEST(Certificate, UsagesAndPrincipalName)
{
    const CByteBuffer smartCardSan = Extension(
        "2.5.29.17", Tlv(0x30, Tlv(0xA0, Join({Oid("1.3.6.1.4.1.311.20.2.3"),
                                                Tlv(0xA0, Tlv(0x0C, Bytes("user@example.com")))}))));
    const struct {
        const char* name;
        CByteBuffer extensions;
        std::vector<std::string> keyUsage;
        uint32_t keyUsageFlags;
        std::vector<std::string> extendedKeyUsage;
        uint32_t extendedKeyUsageFlags;
        bool upn;
    } cases[] = {
        {"signature and key encipherment", Extension("2.5.29.15", Hex("03 02 05 A0"), true),
         {"Create digital signatures", "Encipher secret keys"}, 0x5, {}, 0, false},
        {"all key usages", Extension("2.5.29.15", Hex("03 03 07 FF 80")),
         {"Create digital signatures", "Verify digital signatures for non-repudiation", "Encipher secret keys",
          "Encipher data", "Exchange key material (key agreement)", "Sign certificates (CA functionality)",
          "Sign certificate revocation lists (CRLs)", "Only perform encipherment during key agreement",
          "Only perform decipherment during key agreement"},
         0x1FF, {}, 0, false},
        {"purposes in table order",
         Extension("2.5.29.37", Sequence({Oid("1.3.6.1.5.5.7.3.9"), Oid("1.3.6.1.5.5.7.3.1"), Oid("1.3.6.1.5.5.7.3.4"),
                                          Oid("1.3.6.1.5.5.7.3.8"), Oid("1.3.6.1.5.5.7.3.3"),
                                          Oid("1.3.6.1.5.5.7.3.2")})),
         {}, 0,
         {"Prove the identity of a remote server to you", "Prove your identity to a remote server",
          "Prove the authenticity of program code", "Protect e-mail", "Generate authenticated time stamps",
          "Sign OCSP information"},
         0x77, false},
        {"smart card logon with UPN",
         Join({Extension("2.5.29.37", Sequence({Oid("1.3.6.1.4.1.311.20.2.2"), Oid("1.3.6.1.5.5.7.3.2")})),
               smartCardSan}),
         {}, 0, {"Prove your identity to a remote server", "Smart Card Logon"}, 0x2, true},
        {"UPN without smart card logon", smartCardSan, {}, 0, {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CertificateParts parts;
        parts.extensions = c.extensions;
        parts.subject = NameOf({Utf8Attribute(kO, "Org"), Utf8Attribute(kCn, "User")});
        const CCertificate certificate(BuildCertificate(parts));
        ASSERT_FALSE(certificate.HasDecodeError());
        std::vector<std::string> keyUsage;
        for (const wxString& text : certificate.GetKeyUsageTexts())
            keyUsage.push_back(Utf8(text));
        EXPECT_EQ(keyUsage, c.keyUsage);
        EXPECT_EQ(certificate.GetKeyUsageFlags(), c.keyUsageFlags);
        std::vector<std::string> extendedKeyUsage;
        for (const wxString& text : certificate.GetExtendedKeyUsageTexts())
            extendedKeyUsage.push_back(Utf8(text));
        EXPECT_EQ(extendedKeyUsage, c.extendedKeyUsage);
        EXPECT_EQ(certificate.GetExtendedKeyUsageFlags(), c.extendedKeyUsageFlags);

        // The subject is always CN then O; the UPN is appended last only where the case expects
        // it.
        Pairs subject = {{"Common Name (CN)", "User"}, {"Organisation (O)", "Org"}};
        if (c.upn)
            subject.emplace_back("UPN", "user@example.com");
        EXPECT_EQ(Fields(certificate.GetSubjectAttributes()), subject);
    }
}

TEST(Certificate, BytesThatAreNoCertificate)
{
    CertificateParts truncatedParts;
    const CByteBuffer whole = BuildCertificate(truncatedParts);
    // Empty input, arbitrary bytes, a certificate missing its last byte, and an indefinite-length
    // encoding (30 80), which DER does not allow.
    const CByteBuffer inputs[] = {
        CByteBuffer(""),
        Hex("9C 41 07 FF 3A 00 12 88 61 5E 0B 77 D2 01 C4 39"),
        whole.SubBuffer(0, whole.GetSize() - 1),
        Hex("30 80 30 80 00 00 00 00"),
    };
    for (const CByteBuffer& input : inputs) {
        SCOPED_TRACE(HexText(input));
        const CCertificate certificate(input);
        EXPECT_TRUE(certificate.HasDecodeError());
        // Even undecodable input is kept as given, while every other field reads as "unknown",
        // empty, invalid or zero.
        EXPECT_EQ(certificate.GetDer(), input);
        EXPECT_EQ(Utf8(certificate.GetSubjectSummary()), "unknown");
        EXPECT_EQ(Utf8(certificate.GetIssuerSummary()), "unknown");
        EXPECT_TRUE(certificate.GetSubjectNames().empty());
        EXPECT_TRUE(certificate.GetVersionText().empty());
        EXPECT_TRUE(certificate.GetSerialText().empty());
        EXPECT_TRUE(certificate.GetFingerprints().empty());
        EXPECT_TRUE(certificate.GetSha1().IsEmpty());
        EXPECT_FALSE(certificate.GetValidFrom().IsValid());
        EXPECT_EQ(certificate.GetKeyUsageFlags(), 0u);
        EXPECT_FALSE(certificate.IsRsaKey());
    }
}

// Eight threads each decode the same bytes fifty times. summaries is sized before they start so it
// never reallocates, and each thread writes only its own slot t, which it captures by value. Each
// slot must end as "Name", the CN.
TEST(Certificate, CopiesAreIndependentAndThreadsMayBuildAtOnce)
{
    CertificateParts parts;
    parts.subject = NameOf({Utf8Attribute(kOu, "Unit"), Utf8Attribute(kCn, "Name")});
    const CByteBuffer der = BuildCertificate(parts);

    std::vector<std::thread> threads;
    std::vector<std::string> summaries(8);
    for (size_t t = 0; t < summaries.size(); ++t) {
        threads.emplace_back([&der, &summaries, t] {
            for (int i = 0; i < 50; ++i)
                summaries[t] = Utf8(CCertificate(der).GetSubjectSummary());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& summary : summaries)
        EXPECT_EQ(summary, "Name");

    const CCertificate original(der);
    CCertificate copy(original);
    EXPECT_EQ(copy.GetSha1(), original.GetSha1());
    EXPECT_EQ(Fields(copy.GetSubjectAttributes()), Fields(original.GetSubjectAttributes()));
    // Assigning an undecodable certificate to the copy must leave the original decoded.
    copy = CCertificate(CByteBuffer("x"));
    EXPECT_TRUE(copy.HasDecodeError());
    EXPECT_FALSE(original.HasDecodeError());
}
