/*
 * Exercises the PKCS#12 reader through its C-style handle calls: P12Open, then P12SetPassword,
 * then the digital ID and CA certificate counts, with the handle closed by a unique_ptr deleter.
 * Each test builds keys and certificates with a TestPki fixture, then either exports them as
 * PKCS#12 files or writes hand-made bag layouts with crafted_p12::Write, and checks the returned
 * CK_RV codes and counts. Lower-level helpers are also called directly: ReadDigitalIds on a parsed
 * PKCS12, GetCertificateRole on single certificates, ReadRsaKeyComponents on RSA and EC keys, and
 * KeyIdentifier on raw modulus bytes. For files whose certificates lie in an encrypted safe, the
 * counts only succeed once the password has been accepted.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <openssl/pem.h>

#include "certs/P12Import/CertificateRole.h"
#include "certs/P12Import/P12Import.h"
#include "certs/P12Import/P12SafeBags.h"
#include "certs/P12Import/RsaKeyComponents.h"
#include "certs/P12Import/tests/CraftedPkcs12.h"
#include "certs/tests/TestPki.h"

namespace {

using crafted_p12::Bag;
using crafted_p12::Safe;
using test_pki::CertificateSpec;

// Lets Handle close through P12Close. std::unique_ptr never calls its deleter for a null pointer,
// so a failed P12Open leaves nothing to close and P12Close never sees null from here.
struct HandleCloser {
    void operator()(P12ImportHandle* handle) const { P12Close(handle); }
};
using Handle = std::unique_ptr<P12ImportHandle, HandleCloser>;

// Extension lines for an end-entity certificate and for a CA one, handed to pki.Certificate. The
// counting tests rely on kCa making an authority and kEndEntity not.
const std::vector<std::string> kEndEntity = {"keyUsage=critical,digitalSignature,keyEncipherment",
                                             "basicConstraints=CA:FALSE"};
const std::vector<std::string> kCa = {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"};

class P12ReadTest : public testing::Test {
protected:
    // A CA "ca" and a digital ID "user" (key user.key, certificate user.pem) that it issued.
    void MakeDigitalId(const std::string& algorithm = "rsa:2048")
    {
        // The CA comes first because the user's certificate names "ca" as its issuer.
        pki.Key("ca", "rsa:2048");
        pki.Certificate("ca", "ca", {"/CN=Example CA", kCa, "", 0});
        pki.Key("user", algorithm);
        pki.Certificate("user", "user", {"/CN=Test User", kEndEntity, "ca", 5});
    }

    // The stream comes straight from fopen, so a missing file reaches P12Open as a null FILE. The
    // expected code is checked with the path in the failure message, and the handle, possibly
    // null, is returned for further calls.
    Handle Open(const std::string& path, CK_RV expected = CKR_OK)
    {
        P12ImportHandle* handle = nullptr;
        EXPECT_EQ(P12Open(std::fopen(path.c_str(), "rb"), &handle), expected) << path;
        return Handle(handle);
    }

    // Digital ID and CA certificate counts after the password.
    void ExpectCounts(const std::string& path, const char* password, uint32_t digitalIds, uint32_t caCertificates)
    {
        const Handle handle = Open(path);
        ASSERT_TRUE(handle);
        ASSERT_EQ(P12SetPassword(handle.get(), password), CKR_OK) << path;
        // 99 matches none of the expected counts, so a call that reports success without writing
        // the count still fails the check below.
        uint32_t count = 99;
        EXPECT_EQ(P12GetDigitalIdCount(handle.get(), &count), CKR_OK) << path;
        EXPECT_EQ(count, digitalIds) << path;
        EXPECT_EQ(P12GetCaCertificateCount(handle.get(), &count), CKR_OK) << path;
        EXPECT_EQ(count, caCertificates) << path;
    }

    // The results of both counts after the password.
    std::pair<CK_RV, CK_RV> CountResults(const std::string& path, const char* password)
    {
        // Unlike ExpectCounts, the handle is not asserted and both codes are returned, so callers
        // can expect failures from the counts themselves.
        const Handle handle = Open(path);
        EXPECT_EQ(P12SetPassword(handle.get(), password), CKR_OK);
        uint32_t count = 0;
        // Both calls share one count variable; only their return codes are kept.
        return {P12GetDigitalIdCount(handle.get(), &count), P12GetCaCertificateCount(handle.get(), &count)};
    }

    test_pki::TestPki pki;
};

}  // namespace

// Null arguments are refused before any reading. Then PEM certificate text, key text, an empty
// file and the first half of a valid export all fail with P12_E_FILE_FORMAT, while the whole
// export opens.
TEST_F(P12ReadTest, OpensOnlyPkcs12Files)
{
    MakeDigitalId();
    P12ImportHandle* handle = nullptr;
    EXPECT_EQ(P12Open(nullptr, &handle), P12_E_INVALID_ARGUMENT);
    EXPECT_EQ(P12Open(std::fopen(pki.Path("user.pem").c_str(), "rb"), nullptr), P12_E_INVALID_ARGUMENT);
    EXPECT_EQ(P12Close(nullptr), P12_E_INVALID_ARGUMENT);

    for (const char* name : {"user.pem", "user.key"})
        Open(pki.Path(name), P12_E_FILE_FORMAT);
    testing_support::WriteTextFile(pki.Path("empty.p12"), "");
    Open(pki.Path("empty.p12"), P12_E_FILE_FORMAT);

    const std::string path = pki.Pkcs12("id", "user", "user", {}, "secret");
    const std::string bytes = testing_support::ReadTextFile(path);
    // Keeps half of the exported bytes, e.g. a 3000-byte file cut to 1500, which must not parse.
    testing_support::WriteTextFile(pki.Path("cut.p12"), bytes.substr(0, bytes.size() / 2));
    Open(pki.Path("cut.p12"), P12_E_FILE_FORMAT);
    EXPECT_TRUE(Open(path));
}

// Each form exports the same user with the CA certificate, changing only the export options and
// the password. Every one must read back as one digital ID and one CA certificate after that
// password.
TEST_F(P12ReadTest, ReadsEveryExportForm)
{
    MakeDigitalId();
    const struct {
        const char* name;
        const char* options;
        const char* password;
    } forms[] = {
        {"defaults", "", "secret"},
        {"legacy", "-legacy", "secret"},
        {"3des", "-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1", "secret"},
        {"plain", "-keypbe NONE -certpbe NONE", "secret"},
        {"empty-password", "", ""},
        {"non-ascii-password", "", "p\xC3\xA4ss w\xC3\xB6rt \xE2\x82\xAC"},
    };
    for (const auto& form : forms) {
        const std::string path = pki.Pkcs12(form.name, "user", "user", {"ca"}, form.password, form.options);
        ExpectCounts(path, form.password, 1, 1);
    }
}

// A handle whose certificates are encrypted answers P12_E_PASSWORD_REQUIRED until the password is
// set. A refused password, null included, can be retried, while an accepted one cannot be set
// again. Null handles or output pointers give P12_E_INVALID_ARGUMENT.
TEST_F(P12ReadTest, PasswordRules)
{
    MakeDigitalId();
    const std::string path = pki.Pkcs12("id", "user", "user", {}, "secret");
    {
        const Handle handle = Open(path);
        uint32_t count = 0;
        EXPECT_EQ(P12GetDigitalIdCount(handle.get(), &count), P12_E_PASSWORD_REQUIRED);
        EXPECT_EQ(P12GetCaCertificateCount(handle.get(), &count), P12_E_PASSWORD_REQUIRED)
            << "the certificates lie in an encrypted safe";
        EXPECT_EQ(P12SetPassword(handle.get(), "wrong"), P12_E_WRONG_PASSWORD);
        EXPECT_EQ(P12SetPassword(handle.get(), nullptr), P12_E_WRONG_PASSWORD);
        EXPECT_EQ(P12SetPassword(handle.get(), "secret"), CKR_OK) << "a wrong password leaves the handle usable";
        EXPECT_EQ(P12SetPassword(handle.get(), "secret"), P12_E_PASSWORD_ALREADY_SET);
        EXPECT_EQ(P12GetDigitalIdCount(handle.get(), &count), CKR_OK);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(P12SetPassword(nullptr, "secret"), P12_E_INVALID_ARGUMENT);
        EXPECT_EQ(P12GetDigitalIdCount(handle.get(), nullptr), P12_E_INVALID_ARGUMENT);
        EXPECT_EQ(P12GetCaCertificateCount(nullptr, &count), P12_E_INVALID_ARGUMENT);
    }

    // An empty password may mean the empty text or no password at all; both are tried.
    for (const char* password : {"", static_cast<const char*>(nullptr)})
        ExpectCounts(pki.Pkcs12("empty", "user", "user", {}, ""), password, 1, 0);

    // A file exported with -nomac opens, but setting its password fails with P12_E_NO_MAC even
    // though the password is right.
    const Handle noMac = Open(pki.Pkcs12("nomac", "user", "user", {}, "secret", "-nomac"));
    EXPECT_EQ(P12SetPassword(noMac.get(), "secret"), P12_E_NO_MAC);
}

// With a sub-CA and a second end-entity user under the same CA, the counts follow the roles: ca
// and sub count as CA certificates. The other user's certificate has no key in the file and no
// authority, so it adds to neither count.
TEST_F(P12ReadTest, CountsDigitalIdsAndCaCertificates)
{
    MakeDigitalId();
    pki.Key("sub", "rsa:2048");
    pki.Certificate("sub", "sub", {"/CN=Sub CA", kCa, "ca", 0});
    pki.Key("other", "rsa:2048");
    pki.Certificate("other", "other", {"/CN=Other User", kEndEntity, "ca", 0});

    // Only certificates of an authority count as CA certificates; the other user's is neither.
    ExpectCounts(pki.Pkcs12("chain", "user", "user", {"ca", "sub", "other"}, "secret"), "secret", 1, 2);
    // With "" for the key, the export holds no digital ID, and the CA certificate still counts.
    ExpectCounts(pki.Pkcs12("certs-only", "", "user", {"ca"}, "secret"), "secret", 0, 1);
    // A key of another algorithm still pairs with its certificate: the import refuses it by name.
    pki.Key("ec", "ec");
    pki.Certificate("ec", "ec", {"/CN=EC User", kEndEntity, "ca", 0});
    ExpectCounts(pki.Pkcs12("ec", "ec", "ec", {}, "secret"), "secret", 1, 0);
}

// Every case certificate uses key k; a case that is not self-issued is signed by issuer, whose own
// certificate lists no extensions. In these cases, CA:TRUE gives ROLE_CA unless keyUsage lacks
// keyCertSign, which makes it an end entity. keyCertSign alone, or a self-issued certificate with
// no listed extensions, gives ROLE_IMPLIED_CA. Otherwise it is ROLE_UNMARKED.
TEST_F(P12ReadTest, CertificateRoles)
{
    pki.Key("k", "rsa:2048");
    const struct {
        std::vector<std::string> extensions;
        bool selfIssued;
        CertificateRole role;
    } cases[] = {
        {{"keyUsage=digitalSignature"}, false, ROLE_END_ENTITY},
        {{"basicConstraints=CA:FALSE"}, false, ROLE_END_ENTITY},
        {{"basicConstraints=CA:TRUE", "keyUsage=digitalSignature"}, false, ROLE_END_ENTITY},
        {{"basicConstraints=CA:TRUE"}, false, ROLE_CA},
        {{"basicConstraints=CA:TRUE", "keyUsage=keyCertSign"}, true, ROLE_CA},
        {{"keyUsage=keyCertSign"}, false, ROLE_IMPLIED_CA},
        {{}, true, ROLE_IMPLIED_CA},
        {{}, false, ROLE_UNMARKED},
        {{"subjectAltName=DNS:example.org"}, true, ROLE_UNMARKED},
    };
    pki.Key("issuer", "rsa:2048");
    pki.Certificate("issuer", "issuer", {"/CN=Issuer", {}, "", 0});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "case" + std::to_string(i);
        pki.Certificate(name, "k", {"/CN=Role", cases[i].extensions, cases[i].selfIssued ? "" : "issuer", 0});
        // Reads the written PEM back with OpenSSL, so GetCertificateRole sees exactly the
        // certificate the fixture made.
        FILE* file = std::fopen(pki.Path(name + ".pem").c_str(), "r");
        ASSERT_NE(file, nullptr);
        const OpenSslPtr<X509> certificate(PEM_read_X509(file, nullptr, nullptr, nullptr));
        std::fclose(file);
        ASSERT_TRUE(certificate);
        EXPECT_EQ(GetCertificateRole(certificate.get()), cases[i].role) << "case " << i;
    }
}

// Hand-made files check pairing by the third bag field. Bags with it empty pair nothing, and a
// certificate and key sharing "1" but from different users pair nothing. A key in a plain key bag
// still pairs, and two pairs spread over two safes give two IDs.
TEST_F(P12ReadTest, PairsOnlyKeysWithTheirOwnCertificates)
{
    MakeDigitalId();
    pki.Key("other", "rsa:2048");
    pki.Certificate("other", "other", {"/CN=Other User", kEndEntity, "ca", 0});
    const std::string userKey = pki.Path("user.key"), userCertificate = pki.Path("user.pem");
    const std::string otherKey = pki.Path("other.key"), otherCertificate = pki.Path("other.pem");
    const struct {
        const char* name;
        std::vector<Safe> safes;
        uint32_t digitalIds;
    } cases[] = {
        {"no-ids",
         {{{{Bag::CERTIFICATE, userCertificate, "", ""}, {Bag::SHROUDED_KEY, userKey, "", "secret"}}, false, ""}},
         0},
        {"crossed",
         {{{{Bag::CERTIFICATE, userCertificate, "1", ""}, {Bag::SHROUDED_KEY, otherKey, "1", "secret"}}, false, ""}},
         0},
        {"plain-key-bag",
         {{{{Bag::CERTIFICATE, userCertificate, "1", ""}}, true, "secret"},
          {{{Bag::PLAIN_KEY, userKey, "1", ""}}, false, ""}},
         1},
        {"two",
         {{{{Bag::CERTIFICATE, userCertificate, "1", ""}, {Bag::CERTIFICATE, otherCertificate, "2", ""}}, true, "secret"},
          {{{Bag::SHROUDED_KEY, otherKey, "2", "secret"}, {Bag::SHROUDED_KEY, userKey, "1", "secret"}}, false, ""}},
         2},
    };
    for (const auto& test : cases) {
        const std::string path = pki.Path(std::string(test.name) + ".p12");
        // All these files use "secret" for every password, so any count difference comes from
        // pairing alone.
        ASSERT_TRUE(crafted_p12::Write(path, test.safes, "secret")) << test.name;
        ExpectCounts(path, "secret", test.digitalIds, 0);
    }

    // The digital ID whose first bag came last in the file comes first.
    const Handle handle = Open(pki.Path("two.p12"));
    ASSERT_EQ(P12SetPassword(handle.get(), "secret"), CKR_OK);
    P12Password password;
    password.Accept("secret");
    std::vector<P12DigitalId> digitalIds;
    FILE* file = std::fopen(pki.Path("two.p12").c_str(), "rb");
    const OpenSslPtr<PKCS12> p12(d2i_PKCS12_fp(file, nullptr));
    std::fclose(file);
    ASSERT_EQ(ReadDigitalIds(p12.get(), password, digitalIds), CKR_OK);
    ASSERT_EQ(digitalIds.size(), 2u);
    // X509_NAME_get_text_by_NID writes at most this many bytes, terminated, which fits the short
    // common names used here.
    char name[64];
    X509_NAME_get_text_by_NID(X509_get_subject_name(digitalIds[0].certificate.get()), NID_commonName, name, sizeof name);
    EXPECT_STREQ(name, "Other User");
}

// In the first case, the certificate safe is under a password the file password cannot open, so
// both counts fail. In the second, only the shrouded key is under another password, so only the
// digital ID count fails and the certificate safe still reads.
TEST_F(P12ReadTest, UnreadablePartsFailTheWholeFile)
{
    MakeDigitalId();
    const std::string key = pki.Path("user.key"), certificate = pki.Path("user.pem");
    const struct {
        const char* name;
        std::vector<Safe> safes;
        CK_RV digitalIds;
        CK_RV caCertificates;
    } cases[] = {
        {"certificates-second-password",
         {{{{Bag::CERTIFICATE, certificate, "1", ""}}, true, "other"},
          {{{Bag::SHROUDED_KEY, key, "1", "secret"}}, false, ""}},
         P12_E_CERTIFICATE_SECOND_PASSWORD,
         P12_E_CERTIFICATE_SECOND_PASSWORD},
        {"key-second-password",
         {{{{Bag::CERTIFICATE, certificate, "1", ""}}, true, "secret"},
          {{{Bag::SHROUDED_KEY, key, "1", "other"}}, false, ""}},
         P12_E_KEY_SECOND_PASSWORD,
         CKR_OK},
    };
    for (const auto& test : cases) {
        const std::string path = pki.Path(std::string(test.name) + ".p12");
        ASSERT_TRUE(crafted_p12::Write(path, test.safes, "secret")) << test.name;
        const auto results = CountResults(path, "secret");
        EXPECT_EQ(results.first, test.digitalIds) << test.name;
        EXPECT_EQ(results.second, test.caCertificates) << test.name;
    }
}

// For each size there are eight components. The modulus comes first, exactly bits/8 bytes with no
// leading zero, then the public exponent 65537 as the bytes 01 00 01. The first prime sits at
// index 3 with bits/16 bytes, and the coefficient at index 7. E.g. 2048 bits gives a 256-byte
// modulus and a 128-byte prime. An EC key is refused and leaves the vector empty.
TEST_F(P12ReadTest, KeyComponentsFitKeysOfAnySize)
{
    for (const int bits : {1024, 2048, 3072, 4096}) {
        const std::string name = "rsa" + std::to_string(bits);
        pki.Key(name, "rsa:" + std::to_string(bits));
        FILE* file = std::fopen(pki.Path(name + ".key").c_str(), "r");
        ASSERT_NE(file, nullptr);
        const OpenSslPtr<EVP_PKEY> key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
        std::fclose(file);
        std::vector<CTokenAttribute> components;
        ASSERT_TRUE(ReadRsaKeyComponents(key.get(), components)) << bits;
        ASSERT_EQ(components.size(), 8u);
        const CByteBuffer& modulus = components[0].GetValue();
        EXPECT_EQ(components[0].GetType(), static_cast<CK_ATTRIBUTE_TYPE>(CKA_MODULUS));
        EXPECT_EQ(modulus.GetSize(), static_cast<size_t>(bits / 8));
        EXPECT_NE(modulus.Data()[0], 0) << "no leading zero";
        EXPECT_EQ(components[1].GetValue(), CByteBuffer("\x01\x00\x01", 3)) << "public exponent";
        EXPECT_EQ(components[3].GetValue().GetSize(), static_cast<size_t>(bits / 16)) << "first prime";
        EXPECT_EQ(components[7].GetType(), static_cast<CK_ATTRIBUTE_TYPE>(CKA_COEFFICIENT));
    }
    pki.Key("ec", "ec");
    FILE* file = std::fopen(pki.Path("ec.key").c_str(), "r");
    const OpenSslPtr<EVP_PKEY> ec(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    std::vector<CTokenAttribute> components;
    EXPECT_FALSE(ReadRsaKeyComponents(ec.get(), components));
    EXPECT_TRUE(components.empty());
}

// The expected digests are uppercase hex, as ToHex gives without a format argument;
// PrivateKeyObjectTest asks for lowercase instead.
TEST(KeyIdentifierTest, DigestsTheModulusAsAPositiveInteger)
{
    // A zero byte goes in front only when the top bit is set.
    const struct {
        CByteBuffer modulus;
        const char* identifier;
    } cases[] = {
        {CByteBuffer("\x80", 1), "BBF45F67A7DC081CB221D0BF1BED6F4497604E94"},  // SHA-1 of 00 80
        {CByteBuffer("\x7F", 1), "23833462F55515A900E016DB2EB943FB474C19F6"},  // SHA-1 of 7F
    };
    for (const auto& test : cases) {
        CByteBuffer hex = CByteBuffer::ToHex(KeyIdentifier(test.modulus));
        EXPECT_STREQ(hex.AsText(), test.identifier);
    }
}
