/*
 * Checks slice paths, the short text codes that walk a DER tree to one element, from three sides.
 * Hand-made DER exercises each path operator. Paths that SliceCompiler writes into schema nodes
 * are checked for their text and for whether they find their elements. For real certificates built
 * by the test support code, the fixed X.509 path table is checked against what OpenSSL re-encodes
 * for the same TBSCertificate members. Both helpers assume the compiler has run or that the table
 * entry exists.
 */
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <memory>
#include <string>

#include "certs/asn1/DerElement.h"
#include "certs/asn1/SliceCompiler.h"
#include "certs/asn1/SlicePaths.h"
#include "certs/asn1/tests/support/DerText.h"
#include "certs/asn1/tests/support/OpenSslDer.h"
#include "certs/asn1/tests/support/TestCertificates.h"
#include "certs/asn1/tests/support/TestSchemas.h"

using namespace asn1;

namespace {

// After SliceCompiler::compile a node's value holds its path text, so the raw value bytes are read
// back as a string.
std::string PathOf(const primitive& node)
{
    return std::string(reinterpret_cast<const char*>(node.get_value().Data()), node.get_value().GetSize());
}

std::string Slice(const CByteBuffer& der, X509Slice entry)
{
    // Applies the fixed table entry for one TBSCertificate member to the whole certificate and
    // returns the hex of the selected TLV, or empty text when nothing is selected.
    return HexText(CDerElement(der).GetSlice(kX509SlicePaths[entry]).GetBytes());
}

}  // namespace

TEST(SlicePaths, ApplyToHandMadeData)
{
    // SEQUENCE { INTEGER 5, [0] { UTF8String "abc" }, OCTET STRING 41 42, NULL }
    const CByteBuffer der = Hex("30 12 02 01 05 A0 05 0C 03 61 62 63 04 02 41 42 05 00");
    // found says whether the path must match. element is the expected TLV in hex, where spaces are
    // ignored by Hex.
    const struct {
        const char* path;
        bool found;
        const char* element;
    } cases[] = {
        {"", true, "3012020105A0050C0361626304024142 0500"},
        {"!SEQ", true, "3012020105A0050C0361626304024142 0500"},
        {"!SEQ{", true, "020105A0050C03616263040241420500"},
        {"!SEQ{!INT", true, "020105"},
        {"!SEQ{!INT?CC0", true, "A0050C03616263"},
        {"!SEQ{!INT?CC0{!UT8", true, "0C03616263"},
        {"!SEQ{!INT?CC1!CC0!OCT", true, "04024142"},
        {"!SEQ{!INT?CC1!OCT", false, ""},
        {"!SEQ{?BOO!INT", true, "020105"},
        {"!SEQ{!INT!ANY!ANY!NUL", true, "0500"},
        {"!SEQ{!INT!ANY!ANY!NUL!ANY", false, ""},
        {"!SEQ{!OCT", false, ""},
        {"!SEQ{!INT?CC1", false, ""},
        {"!SEQ{!INT?CC1{!UT8", false, ""},
        {"!SET", false, ""},
        {"!SEQ{2", true, "04024142"},
        {"!SEQ{3", true, "0500"},
        {"!SEQ{4", true, ""},
        {"!SEQ{!IN", false, ""},
        {"!SEQ{?IN", false, ""},
        {"!SEQ{!INT?XY", false, ""},
        {"x!SEQ y{ !INT", true, "020105"},
        {"!SEQ{!INT?CC0{{{{{", true, ""},
    };
    // The cases require these behaviours: '!' steps must match, '?' steps are skipped when the tag
    // differs, '{' enters the current element's contents, a digit picks a child by zero-based
    // index, and characters outside codes are skipped. The empty path selects the whole input. An
    // index past the end, or '{' with no children left, still reports found but yields no bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts found at the opposite of the expected result, so the check fails if ApplySlice
        // never writes it.
        bool found = !c.found;
        const CDerElement element = ApplySlice(CDerElement(der), c.path, found);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(HexText(element.GetBytes()), HexText(Hex(c.element)));
    }
}

TEST(SlicePaths, SliceValueAndChildSelectors)
{
    // A one-element UTF8String "abc". GetSliceValue returns only the content octets, and a code
    // that does not match gives an empty result.
    const CDerElement text(Hex("0C 03 61 62 63"));
    EXPECT_EQ(HexText(text.GetSliceValue("!UT8").GetBytes()), "616263");
    EXPECT_TRUE(text.GetSliceValue("!PRI").IsEmpty());
    EXPECT_EQ(HexText(text.GetSliceValue(CByteBuffer("!UT8")).GetBytes()), "616263");

    CByteBuffer run;
    // Builds twelve INTEGERs 02 01 00 through 02 01 0B with no enclosing SEQUENCE, so a bare index
    // selects among siblings at the top level.
    for (int i = 0; i < 12; ++i)
        run.Append(Hex("02 01")).Append(CByteBuffer::FromByte(static_cast<unsigned char>(i)));
    const CDerElement elements(run);
    // Indices are single hex digits and zero-based. "9" gives the tenth element (value 9) and "A"
    // the eleventh (value 10). "F" asks for the sixteenth of twelve and yields no bytes.
    EXPECT_EQ(HexText(elements.GetSlice("9").GetBytes()), "020109");
    EXPECT_EQ(HexText(elements.GetSlice("A").GetBytes()), "02010A");
    EXPECT_EQ(HexText(elements.GetSlice("F").GetBytes()), "");
}

TEST(SlicePaths, TagCodes)
{
    // The letter pairs name class and form. AP is 0x43, application primitive. AC is 0x63,
    // application constructed. CP is 0x85, context primitive. CC is 0xA9, context constructed. PP
    // is 0xC1 and PC is 0xE2 for private. The digit is the tag number.
    const struct {
        const char* der;
        const char* code;
        bool found;
    } cases[] = {
        {"43 01 00", "!AP3", true},   {"63 00", "!AC3", true},      {"85 00", "!CP5", true},
        {"A9 00", "!CC9", true},      {"C1 00", "!PP1", true},      {"E2 00", "!PC2", true},
        {"85 00", "!CC5", false},     {"1C 00", "!UNI", true},      {"1E 00", "!BMP", true},
        {"12 00", "!NUM", true},      {"0A 01 00", "!ENU", true},   {"18 00", "!GTM", true},
        {"AA 00", "!CC:", false},
    };
    // "!CC5" against 0x85 must fail because the constructed bit is clear. ':' follows '9' in
    // ASCII, but "!CC:" must not select tag 10 (0xAA).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Only the found flag is checked here, so the returned element is discarded.
        bool found = false;
        ApplySlice(CDerElement(Hex(c.der)), c.code, found);
        EXPECT_EQ(found, c.found);
    }
}

TEST(SliceCompiler, WritesEachNodesPath)
{
    test_schemas::NumberAndFlag tree;
    SliceCompiler compiler;
    // The flag's path repeats the sibling INTEGER before it, because a path finds a child by
    // walking past the earlier siblings in order.
    compiler.compile(tree);
    EXPECT_EQ(PathOf(tree), "!SEQ");
    EXPECT_EQ(PathOf(tree.number), "!SEQ{!INT");
    EXPECT_EQ(PathOf(tree.flag), "!SEQ{!INT?CP1");

    // One compiler is reused across trees, so every compile writes paths for its tree alone. In
    // Versioned, the optional [0] wrapper is kept as a '?' step on the following member's path, so
    // that path still matches when the version is absent.
    test_schemas::Versioned versioned;
    compiler.compile(versioned);
    EXPECT_EQ(PathOf(versioned.version), "!SEQ{?CC0{!INT");
    EXPECT_EQ(PathOf(versioned.number), "!SEQ{?CC0!INT");

    test_schemas::Contact contact;
    // Marking the root optional turns its own step into "?ANY". Its members' paths do not begin
    // with that step.
    contact.set_presence(Presence::Optional);
    compiler.compile(contact);
    EXPECT_EQ(PathOf(contact), "?ANY");
    EXPECT_EQ(PathOf(contact.email), "!CP1");
    EXPECT_EQ(PathOf(contact.directory), "!CC4{!ANY");
    EXPECT_EQ(PathOf(contact.directory.list), "!CC4{!SEQ");

    test_schemas::Integers list;
    // A repeated type gets only its own step.
    compiler.compile(list);
    EXPECT_EQ(PathOf(list), "!SEQ");
}

TEST(SliceCompiler, CompiledPathsFindTheirElements)
{
    test_schemas::Versioned tree;
    SliceCompiler compiler;
    compiler.compile(tree);
    // SEQUENCE { [0] { INTEGER 2 }, INTEGER 7, [1] FF }, the layout Versioned describes, so each
    // compiled path must reach its own TLV.
    const CDerElement der(Hex("30 0B A0 03 02 01 02 02 01 07 81 01 FF"));
    EXPECT_EQ(HexText(der.GetSlice(tree.version.get_value()).GetBytes()), "020102");
    EXPECT_EQ(HexText(der.GetSlice(tree.number.get_value()).GetBytes()), "020107");
    EXPECT_EQ(HexText(der.GetSlice(tree.flag.get_value()).GetBytes()), "8101FF");
}

// Fixture for certificates made by the test support code. ParseWithOpenSsl is the reference, and
// each member's slice must equal OpenSSL's DER encoding of the same field.
class X509SlicePaths : public testing::Test {
protected:
    // Compares the sliced TBSCertificate members with what OpenSSL finds.
    static void ExpectSameAsOpenSsl(const CByteBuffer& der)
    {
        const X509Ptr parsed = ParseWithOpenSsl(der);
        // ASSERT returns from this helper only. The calling test carries on after a parse failure.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(Slice(der, kX509Subject), (OpenSslDer<X509_NAME, i2d_X509_NAME>(X509_get_subject_name(parsed.get()))));
        EXPECT_EQ(Slice(der, kX509Issuer), (OpenSslDer<X509_NAME, i2d_X509_NAME>(X509_get_issuer_name(parsed.get()))));
        EXPECT_EQ(Slice(der, kX509SerialNumber),
                  (OpenSslDer<ASN1_INTEGER, i2d_ASN1_INTEGER>(X509_get0_serialNumber(parsed.get()))));
        EXPECT_EQ(Slice(der, kX509SubjectPublicKeyInfo),
                  (OpenSslDer<X509_PUBKEY, i2d_X509_PUBKEY>(X509_get_X509_PUBKEY(parsed.get()))));
        const X509_ALGOR* algorithm = X509_get0_tbs_sigalg(parsed.get());
        EXPECT_EQ(Slice(der, kX509Signature), (OpenSslDer<X509_ALGOR, i2d_X509_ALGOR>(algorithm)));
        // None of the requested certificates carry unique identifiers, so both optional slices
        // must be empty.
        EXPECT_TRUE(Slice(der, kX509IssuerUniqueId).empty());
        EXPECT_TRUE(Slice(der, kX509SubjectUniqueId).empty());
    }
};

TEST_F(X509SlicePaths, VersionOneCertificate)
{
    test_certificates::Request request;
    request.subject = "/C=GB/O=Org/OU=Unit/CN=Test User";
    // The serial needs a leading zero byte to stay positive, giving INTEGER 02 03 00 8F 01.
    request.serial = "0x008F01";
    const CByteBuffer der = test_certificates::MakeCertificate(request);
    ASSERT_FALSE(der.IsEmpty());
    ExpectSameAsOpenSsl(der);
    EXPECT_EQ(Slice(der, kX509SerialNumber), "0203008F01");
    // A version 1 certificate omits the [0] version and the [3] extensions, so both slices select
    // nothing.
    EXPECT_EQ(Slice(der, kX509Version), "");
    EXPECT_EQ(Slice(der, kX509Extensions), "");
}

TEST_F(X509SlicePaths, CertificatesOfSeveralShapes)
{
    // One CN and six OUs of 60 characters each make a Name well over 127 bytes, which needs a
    // long-form DER length.
    std::string longSubject = "/CN=" + std::string(60, 'n');
    for (int i = 0; i < 6; ++i)
        longSubject += "/OU=" + std::string(60, static_cast<char>('a' + i));
    std::vector<std::string> many;
    // Forty private-arc extensions, then keyUsage and a subjectAltName that mixes otherName,
    // email, DNS and a dirName. The dirName refers to the inner_dn section that the second case
    // supplies as extra configuration.
    for (int i = 1; i <= 40; ++i)
        many.push_back("1.2.3." + std::to_string(i) + "=ASN1:UTF8String:value " + std::to_string(i));
    many.push_back("keyUsage=critical,digitalSignature,keyEncipherment");
    many.push_back("subjectAltName=otherName:1.3.6.1.4.1.311.20.2.3;UTF8:user@example.com,email:a@b.example,"
                   "DNS:x.example,dirName:inner_dn");

    const struct {
        const char* name;
        test_certificates::Request request;
    } cases[] = {
        {"RSA", {"rsa:2048", "/C=GB/O=Org/CN=RSA User", {"basicConstraints=CA:FALSE"}, {}, "", "", 30}},
        {"EC, many extensions", {"ec", "/CN=Many", many, {}, "[inner_dn]\nCN=inner\nO=Org\n", "", 30}},
        {"multi-valued RDN", {"ec", "/CN=a+OU=b/O=Org", {"extendedKeyUsage=clientAuth"}, {}, "", "", 30}},
        {"default string mask",
         {"ec", "/C=DE/O=Straße/emailAddress=x@y.example/CN=Grüße", {"basicConstraints=CA:TRUE"},
          {"string_mask = default"}, "", "", 30}},
        {"long subject",
         {"ec", longSubject, {"basicConstraints=CA:FALSE"}, {}, "", "", 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CByteBuffer der = test_certificates::MakeCertificate(c.request);
        ASSERT_FALSE(der.IsEmpty());
        ExpectSameAsOpenSsl(der);
        // Every case here has extensions, so the version is present and encodes INTEGER 2.
        EXPECT_EQ(Slice(der, kX509Version), "020102");

        const X509Ptr parsed = ParseWithOpenSsl(der);
        // The extensions slice selects the SEQUENCE inside the [3] wrapper. Its child count must
        // match the number of extensions OpenSSL parsed, so no extension is lost or split.
        const CDerElement extensions = CDerElement(der).GetSlice(kX509SlicePaths[kX509Extensions]);
        EXPECT_EQ(extensions.GetIdentifier(), 0x30);
        EXPECT_EQ(extensions.GetValueElement().GetChildCount(), static_cast<size_t>(X509_get_ext_count(parsed.get())));
    }
}
