/*
 * Tests writing certificates to a token through CertificateWriter, once against each token module.
 * A test PKI makes an RSA CA and a user key and issues user certificates as PEM and DER files.
 * Each test imports a file, DER bytes or a folder, then reads the certificate objects back through
 * the token helper or its command-line tool. The checks cover labels and attributes, duplicates by
 * issuer and serial number counting as already written, refusal of files that hold no certificate,
 * folder order and file kinds, and bytes after a certificate.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <openssl/sha.h>

#include "certs/Certificate.h"
#include "certs/CertificateWriter.h"
#include "certs/asn1/tests/support/DerText.h"
#include "certs/asn1/tests/support/TestCertificates.h"
#include "certs/tests/CraftedCertificate.h"
#include "certs/tests/TestPki.h"
#include "certs/tests/TestToken.h"

namespace {

using test_pki::CertificateSpec;
using test_token::Module;

// Extensions for the CA certificate: a critical CA basic constraint and a critical key usage for
// signing certificates and CRLs.
const std::vector<std::string> kCa = {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"};

// The tests expect each certificate object's CKA_ID to be the SHA-1 of its DER.
CByteBuffer Sha1(const CByteBuffer& bytes)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(bytes.Data(), bytes.GetSize(), digest);
    return CByteBuffer(digest, sizeof digest);
}

class CertificateWriterTest : public testing::TestWithParam<Module> {
protected:
    // The token comes from the test parameter, so each TEST_P runs on both modules. The CA
    // certificate and the user key exist before each test, so Issue can be called at once.
    CertificateWriterTest() : token(GetParam())
    {
        pki.Key("ca", "rsa:2048");
        pki.Certificate("ca", "ca", {"/CN=Example CA", kCa, "", 0});
        pki.Key("user", "rsa:2048");
    }

    // The certificate <name> for the user's key, issued by the CA, with the serial number 5
    // unless told otherwise.
    CByteBuffer Issue(const std::string& name, const std::string& subject, long serial = 5)
    {
        // Tests then read <name>.pem or <name>.der through pki.Path. Issuing again under the same
        // name replaces those files, so callers copy them first.
        pki.Certificate(name, "user", {subject, {"keyUsage=digitalSignature"}, "ca", serial});
        return pki.Der(name);
    }

    std::string Folder(const std::string& name)
    {
        // Creates the folder under the PKI's path, or reuses it if it already exists.
        const std::string folder = pki.Path(name);
        std::filesystem::create_directories(folder);
        return folder;
    }

    test_pki::TestPki pki;
    test_token::TestToken token;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Modules, CertificateWriterTest, testing::Values(Module::SOFTHSM, Module::SIMULATED),
                         test_token::ModuleName);

// Runs without a token. The label is "<subject CN>'s <issuer CN> ID", but "<subject CN> issued by
// <issuer CN>" when the key usage allows keyCertSign. Without a CN the label starts with "'s", and
// UTF-8 names stay as they are. Each case reissues "user" with serial 0.
TEST(CertificateLabelTest, NamesTheSubjectAndItsIssuer)
{
    test_pki::TestPki pki;
    pki.Key("ca", "rsa:2048");
    pki.Certificate("ca", "ca", {"/CN=Example CA", kCa, "", 0});
    pki.Key("user", "rsa:2048");
    const struct {
        std::string subject;
        std::vector<std::string> extensions;
        std::string label;
    } cases[] = {
        {"/CN=Test User", {"keyUsage=digitalSignature"}, "Test User's Example CA ID"},
        {"/CN=Test User", {"keyUsage=keyCertSign"}, "Test User issued by Example CA"},
        {"/O=Org/OU=Unit", {}, "'s Example CA ID"},
        {"/CN=J\xC3\xBCrgen", {}, "J\xC3\xBCrgen's Example CA ID"},
    };
    for (const auto& test : cases) {
        pki.Certificate("user", "user", {test.subject, test.extensions, "ca", 0});
        const CCertificate certificate(pki.Der("user"));
        EXPECT_EQ(CertificateLabel(certificate), wxString::FromUTF8(test.label.c_str())) << test.label;
        EXPECT_EQ(CertificateLabelBytes(certificate), CByteBuffer(test.label.c_str())) << test.label;
    }
}

TEST_P(CertificateWriterTest, WritesACertificateObjectOnce)
{
    // Issued with the default serial 5.
    const CByteBuffer der = Issue("user", "/CN=Test User");
    ASSERT_EQ(ImportCertificateFile(token.Session(), pki.Path("user.pem")), CKR_OK);
    ASSERT_EQ(token.Objects(CKO_CERTIFICATE).size(), 1u);
    const CK_OBJECT_HANDLE object = token.Labelled(CKO_CERTIFICATE, "Test User's Example CA ID");
    ASSERT_NE(object, CK_INVALID_HANDLE);
    const CCertificate certificate(der);
    EXPECT_EQ(token.Attribute(object, CKA_ID), Sha1(der));
    // Serial 5 is stored as the single byte 05.
    EXPECT_EQ(token.Attribute(object, CKA_SERIAL_NUMBER), CByteBuffer("\x05", 1)) << "content octets only";
    EXPECT_EQ(token.Attribute(object, CKA_SUBJECT), certificate.GetSubjectDer());
    EXPECT_EQ(token.Attribute(object, CKA_ISSUER), certificate.GetIssuerDer());
    EXPECT_EQ(token.Attribute(object, CKA_VALUE), der);

    // The DER file of the same certificate, and the same issuer and serial number under any
    // other label, identifier or value, count as written.
    EXPECT_EQ(ImportCertificateFile(token.Session(), pki.Path("user.der")), CKR_OK);
    EXPECT_EQ(ImportCertificateObject(token.Session(), der, CByteBuffer::FromByte(0)), CKR_OK);
    // "renamed" comes from the same CA with the same serial 5, so only its subject and DER differ
    // from the first certificate.
    EXPECT_EQ(ImportCertificateFromDer(token.Session(), Issue("renamed", "/CN=Other Name")), CKR_OK);
    EXPECT_EQ(token.Objects(CKO_CERTIFICATE).size(), 1u);

    // Serial 6 with the same subject is a new certificate.
    EXPECT_EQ(ImportCertificateFromDer(token.Session(), Issue("next", "/CN=Test User", 6)), CKR_OK);
    EXPECT_EQ(token.Objects(CKO_CERTIFICATE).size(), 2u) << "another serial number is another certificate";

    // The tool's listing confirms the label as read back from the token.
    const std::string objects = token.Tool("-O --type cert");
    EXPECT_NE(objects.find("Test User's Example CA ID"), std::string::npos) << objects;
}

TEST_P(CertificateWriterTest, FilesWithoutACertificateAreRefused)
{
    Issue("user", "/CN=Test User");
    const std::string pem = testing_support::ReadTextFile(pki.Path("user.pem"));
    std::string broken = pem;
    // The character ten past the first newline, inside the base64 body, becomes '*', which base64
    // does not use.
    broken[broken.find('\n') + 10] = '*';
    const struct {
        const char* name;
        std::string content;
    } files[] = {
        {"empty.cer", ""},
        {"text.cer", "not a certificate"},
        {"broken-base64.pem", broken},
        {"key.pem", testing_support::ReadTextFile(pki.Path("user.key"))},
    };
    // Each file, and a missing path, must give CKR_FUNCTION_FAILED, and no object may be written.
    for (const auto& file : files) {
        testing_support::WriteTextFile(pki.Path(file.name), file.content);
        EXPECT_EQ(ImportCertificateFile(token.Session(), pki.Path(file.name)), CKR_FUNCTION_FAILED) << file.name;
    }
    EXPECT_EQ(ImportCertificateFile(token.Session(), pki.Path("missing.cer")), CKR_FUNCTION_FAILED);
    EXPECT_TRUE(token.Objects(CKO_CERTIFICATE).empty());
}

TEST_P(CertificateWriterTest, ImportsAFolderCerFilesFirst)
{
    const std::string folder = Folder("folder");
    // A .cer file holding PEM. C.CER shows that the extension is matched without regard to case,
    // while notes.txt is skipped; serials 11 and 12 keep the certificates distinct, giving three
    // objects.
    testing_support::WriteTextFile(folder + "/a.cer", testing_support::ReadTextFile(pki.Path("ca.pem")));
    Issue("b", "/CN=B User", 11);
    std::filesystem::copy_file(pki.Path("b.der"), folder + "/b.der");
    Issue("c", "/CN=C User", 12);
    std::filesystem::copy_file(pki.Path("c.der"), folder + "/C.CER");
    testing_support::WriteTextFile(folder + "/notes.txt", "not imported");

    EXPECT_EQ(ImportCertificateDirectory(token.Session(), wxString::FromUTF8(folder.c_str())), CKR_OK);
    EXPECT_EQ(token.Objects(CKO_CERTIFICATE).size(), 3u);
    EXPECT_EQ(ImportCertificateDirectory(token.Session(), wxString::FromUTF8(folder.c_str())), CKR_OK)
        << "certificates already on the token count as imported";
    EXPECT_EQ(token.Objects(CKO_CERTIFICATE).size(), 3u);

    // A bad .cer file stops the import before any .der file.
    const std::string stopped = Folder("stopped");
    // The bad a.cer fails the import before b.der is read, so D User never reaches the token.
    testing_support::WriteTextFile(stopped + "/a.cer", "bad");
    Issue("d", "/CN=D User", 13);
    std::filesystem::copy_file(pki.Path("d.der"), stopped + "/b.der");
    EXPECT_EQ(ImportCertificateDirectory(token.Session(), wxString::FromUTF8(stopped.c_str())), CKR_FUNCTION_FAILED);
    EXPECT_EQ(token.Labelled(CKO_CERTIFICATE, "D User's Example CA ID"), CK_INVALID_HANDLE);

    // An empty folder succeeds while a missing one fails, and neither changes the count.
    EXPECT_EQ(ImportCertificateDirectory(token.Session(), wxString::FromUTF8(Folder("empty").c_str())), CKR_OK);
    EXPECT_EQ(ImportCertificateDirectory(token.Session(), wxString::FromUTF8(pki.Path("missing").c_str())),
              CKR_FUNCTION_FAILED);
    EXPECT_EQ(token.Objects(CKO_CERTIFICATE).size(), 3u);
}

// A folder is read for every kind of certificate file the certificate chooser offers, each file
// PEM or DER whatever its extension; a folder of PEM files alone is no empty folder.
TEST_P(CertificateWriterTest, ImportsEveryKindOfCertificateFileTheChooserOffers)
{
    const struct {
        const char* file;
        const char* commonName;
        // The pem flag picks which file is copied; f.crt holds DER despite its .crt extension.
        bool pem;
    } files[] = {
        {"a.cer", "Cer User", false}, {"b.der", "Der User", false},    {"c.pem", "Pem User", true},
        {"d.crt", "Crt User", true},  {"E.PEM", "Upper User", true}, {"f.crt", "Der Crt User", false},
    };
    const std::string pemOnly = Folder("pem-only");
    const std::string mixed = Folder("mixed");
    // The serial rises before each issue, giving 21 to 26, so no two certificates count as the
    // same.
    long serial = 20;
    for (const auto& file : files) {
        Issue("issued", std::string("/CN=") + file.commonName, ++serial);
        const std::string source = pki.Path(std::string("issued") + (file.pem ? ".pem" : ".der"));
        // "issued" is replaced on the next pass, so each file is copied at once.
        std::filesystem::copy_file(source, mixed + "/" + file.file);
        if (file.pem)
            std::filesystem::copy_file(source, pemOnly + "/" + file.file);
    }
    testing_support::WriteTextFile(mixed + "/notes.txt", "not imported");

    // pem-only holds c.pem, d.crt and E.PEM, giving three objects.
    ASSERT_EQ(ImportCertificateDirectory(token.Session(), wxString::FromUTF8(pemOnly.c_str())), CKR_OK);
    EXPECT_EQ(token.Objects(CKO_CERTIFICATE).size(), 3u) << "the folder of PEM files";
    // mixed holds all six files; the three already on the token count as imported, so the total is
    // six, not nine.
    ASSERT_EQ(ImportCertificateDirectory(token.Session(), wxString::FromUTF8(mixed.c_str())), CKR_OK);
    EXPECT_EQ(token.Objects(CKO_CERTIFICATE).size(), std::size(files));
    const std::string objects = token.Tool("-O --type cert");
    for (const auto& file : files)
        EXPECT_NE(objects.find(std::string(file.commonName) + "'s Example CA ID"), std::string::npos)
            << file.file << "\n" << objects;
}

TEST_P(CertificateWriterTest, WritesOnlyTheCertificateOfAFileWithBytesAfterIt)
{
    const CByteBuffer der = Issue("user", "/CN=Test User");
    CByteBuffer file = der;
    // The text after the certificate must not change what is written.
    file.Append(CByteBuffer("\r\nappended by a mail gateway\r\n"));
    ASSERT_TRUE(test_certificates::WriteBytes(pki.Path("padded.cer"), file));
    ASSERT_EQ(ImportCertificateFile(token.Session(), pki.Path("padded.cer")), CKR_OK);

    const CK_OBJECT_HANDLE object = token.Labelled(CKO_CERTIFICATE, "Test User's Example CA ID");
    ASSERT_NE(object, CK_INVALID_HANDLE);
    EXPECT_EQ(token.Attribute(object, CKA_ID), Sha1(der));
    // Read back from outside: the value is the certificate as openssl writes it, no more.
    const std::string out = pki.Path("read-back.der");
    // The object is read by its ID, the hex SHA-1, into a file whose bytes must equal der exactly.
    token.Tool("--read-object --type cert --id " + HexText(Sha1(der)) + " --output-file " + out);
    const std::string written = testing_support::ReadTextFile(out);
    EXPECT_EQ(CByteBuffer(written.data(), written.size()), der);
}

TEST_P(CertificateWriterTest, ALabelKeepsTheCharactersAroundABadOne)
{
    // A UniversalString common name holding a character its encoding cannot carry, between A and
    // B.
    const std::string commonName("\0\0\0A\0\x11\0\0\0\0\0B", 12);
    const CByteBuffer der = crafted_certificate::WithUnwritableCommonName(V_ASN1_UNIVERSALSTRING, commonName);
    ASSERT_EQ(ImportCertificateFromDer(token.Session(), der), CKR_OK);
    const std::string label = "A\xEF\xBF\xBD" "B's Crafted ID";
    EXPECT_NE(token.Labelled(CKO_CERTIFICATE, label), CK_INVALID_HANDLE);
    const std::string objects = token.Tool("-O --type cert");
    // The tool's listing is searched only for the part after the replacement character.
    EXPECT_NE(objects.find("B's Crafted ID"), std::string::npos) << objects;
}
