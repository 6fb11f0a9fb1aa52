/*
 * Imports PKCS #12 files into a PKCS #11 token; each test runs once per module. TestPki makes
 * keys, certificates and PKCS #12 files with the openssl tool. Import calls the P12 API in the
 * order the import thread does: open, set the password, read both counts, write the digital IDs,
 * then the CA certificates. Each test then reads the token's objects, labels, CKA_ID and CKA_VALUE
 * and compares them with what TestPki made.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "certs/P12Import/P12Import.h"
#include "certs/P12Import/RsaKeyComponents.h"
#include "certs/tests/TestPki.h"
#include "certs/tests/TestToken.h"
#include "core/RegistryHelpers.h"

namespace {

using test_token::Module;

// Extensions in openssl config syntax for the certificates of digital IDs.
const std::vector<std::string> kEndEntity = {"keyUsage=critical,digitalSignature,keyEncipherment",
                                             "basicConstraints=CA:FALSE"};
const std::vector<std::string> kCa = {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"};

constexpr uint32_t kBoth = P12_IMPORT_CERTIFICATE | P12_IMPORT_PRIVATE_KEY;
// The largest uint32_t, used as a maximum key size that no key reaches.
constexpr uint32_t kAnySize = 0xFFFFFFFF;

struct HandleCloser {
    void operator()(P12ImportHandle* handle) const { P12Close(handle); }
};
using Handle = std::unique_ptr<P12ImportHandle, HandleCloser>;

// Two lowercase hex digits per byte, the form that KeyId returns and that the pkcs11-tool output
// and arguments use.
std::string Hex(const CByteBuffer& bytes)
{
    CByteBuffer hex = CByteBuffer::ToHex(bytes, "%.2x");
    return hex.AsText();
}

class P12ImportTest : public testing::TestWithParam<Module> {
protected:
    // Every test starts with one CA, which issues each digital ID made by MakeDigitalId.
    P12ImportTest() : token(GetParam())
    {
        pki.Key("ca", "rsa:2048");
        pki.Certificate("ca", "ca", {"/CN=Example CA", kCa, "", 0});
    }

    // A digital ID <name> issued by the CA, with the subject CN=<commonName>.
    void MakeDigitalId(const std::string& name, const std::string& commonName, const std::string& algorithm = "rsa:2048",
                       const std::vector<std::string>& extensions = kEndEntity)
    {
        pki.Key(name, algorithm);
        pki.Certificate(name, name, {"/CN=" + commonName, extensions, "ca", 0});
    }

    Handle Open(const std::string& path, const char* password)
    {
        P12ImportHandle* handle = nullptr;
        // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; the
        // path is logged to show which file failed.
        EXPECT_EQ(P12Open(std::fopen(path.c_str(), "rb"), &handle), CKR_OK) << path;
        EXPECT_EQ(P12SetPassword(handle, password), CKR_OK) << path;
        return Handle(handle);
    }

    // The whole import as the import thread runs it: every digital ID, then (when asked)
    // every CA certificate; the first failure ends it.
    CK_RV Import(const std::string& path, const char* password, bool importCa = true, const char* label = nullptr,
                 uint32_t minimumBits = 0, uint32_t maximumBits = kAnySize)
    {
        const Handle handle = Open(path, password);
        uint32_t digitalIds = 0, caCertificates = 0;
        // CKR_OK is zero, so any other code is taken as failure and returned as it came.
        if (const CK_RV rv = P12GetCaCertificateCount(handle.get(), &caCertificates))
            return rv;
        if (const CK_RV rv = P12GetDigitalIdCount(handle.get(), &digitalIds))
            return rv;
        for (uint32_t i = 0; i < digitalIds; ++i) {
            // A non-null label selects the custom-label call; otherwise the library forms the
            // label itself.
            const CK_RV rv = label != nullptr
                                 ? P12ImportDigitalId(handle.get(), static_cast<int32_t>(i), kBoth, token.Functions(),
                                                      token.Session(), CByteBuffer(label), minimumBits, maximumBits)
                                 : P12ImportDigitalIdDefaultLabel(handle.get(), static_cast<int32_t>(i), kBoth,
                                                                  token.Functions(), token.Session(), minimumBits,
                                                                  maximumBits);
            if (rv != CKR_OK)
                return rv;
        }
        // When importCa is false, the loop ends before its first pass.
        for (uint32_t i = 0; importCa && i < caCertificates; ++i) {
            if (const CK_RV rv = P12ImportCaCertificate(handle.get(), static_cast<int32_t>(i), token.Functions(),
                                                        token.Session()))
                return rv;
        }
        return CKR_OK;
    }

    void RemoveLabelled(const std::string& label)
    {
        for (const CK_OBJECT_CLASS objectClass : {CKO_PRIVATE_KEY, CKO_CERTIFICATE})
            EXPECT_EQ(token.Functions()->C_DestroyObject(token.Session(), token.Labelled(objectClass, label)), CKR_OK);
    }

    // Counts only certificates and private keys; public keys, if any are written, are not counted.
    size_t ObjectCount() { return token.Objects(CKO_CERTIFICATE).size() + token.Objects(CKO_PRIVATE_KEY).size(); }

    // The key identifier of the certificate <name>'s public key.
    std::string KeyId(const std::string& name)
    {
        // Key identifiers are derived from the RSA modulus, so only RSA certificates can go
        // through KeyId.
        pki.Run("openssl x509 -in " + pki.Path(name + ".pem") + " -noout -modulus -out " + pki.Path(name + ".mod"));
        const std::string text = testing_support::ReadTextFile(pki.Path(name + ".mod"));
        // Takes the hex between '=' and the trailing newline. For "Modulus=ABCD\n", find('=')
        // gives 7 and the last non-newline is at 11, so substr(8, 4) yields "ABCD".
        const std::string digits = text.substr(text.find('=') + 1, text.find_last_not_of("\n") - text.find('='));
        return Hex(KeyIdentifier(CByteBuffer::FromHex(CByteBuffer(digits.c_str()))));
    }

    // The digital ID <name> stands on the token as a pair: a private key and the certificate
    // read back byte for byte, under one label and the key identifier.
    void ExpectDigitalId(const std::string& name, const std::string& label)
    {
        const CK_OBJECT_HANDLE key = token.Labelled(CKO_PRIVATE_KEY, label);
        const CK_OBJECT_HANDLE certificate = token.Labelled(CKO_CERTIFICATE, label);
        ASSERT_NE(key, CK_INVALID_HANDLE) << label;
        ASSERT_NE(certificate, CK_INVALID_HANDLE) << label;
        // Key and certificate must carry the same CKA_ID, the identifier derived from the
        // certificate's modulus.
        EXPECT_EQ(Hex(token.Attribute(key, CKA_ID)), KeyId(name)) << label;
        EXPECT_EQ(Hex(token.Attribute(certificate, CKA_ID)), KeyId(name)) << label;
        EXPECT_EQ(token.Attribute(certificate, CKA_VALUE), pki.Der(name)) << label;
        EXPECT_EQ(token.Attribute(key, CKA_SUBJECT), token.Attribute(certificate, CKA_SUBJECT)) << label;
    }

    test_pki::TestPki pki;
    test_token::TestToken token;
};

}  // namespace

// Each TEST_P runs against both SoftHSM and the simulated module, named by ModuleName.
INSTANTIATE_TEST_SUITE_P(Modules, P12ImportTest, testing::Values(Module::SOFTHSM, Module::SIMULATED),
                         test_token::ModuleName);

TEST_P(P12ImportTest, ImportsFilesOfEveryExportForm)
{
    // Options are passed to the openssl export. They cover the current defaults, the legacy
    // algorithms, 3DES with a SHA-1 MAC, no encryption, an empty password, a UTF-8 password and
    // larger RSA keys.
    const struct {
        const char* name;
        const char* key;
        const char* options;
        const char* password;
    } forms[] = {
        {"defaults", "rsa:2048", "", "secret"},
        {"legacy", "rsa:2048", "-legacy", "secret"},
        {"3des", "rsa:2048", "-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1", "secret"},
        {"plain", "rsa:2048", "-keypbe NONE -certpbe NONE", "secret"},
        {"empty-password", "rsa:2048", "", ""},
        {"non-ascii-password", "rsa:2048", "", "p\xC3\xA4ss w\xC3\xB6rt \xE2\x82\xAC"},
        {"rsa3072", "rsa:3072", "", "secret"},
        {"rsa4096", "rsa:4096", "", "secret"},
    };
    for (const auto& form : forms) {
        MakeDigitalId(form.name, form.name, form.key);
        // Each file also carries the CA certificate, so every import offers it again.
        const std::string path = pki.Pkcs12(form.name, form.name, form.name, {"ca"}, form.password, form.options);
        ASSERT_EQ(Import(path, form.password), CKR_OK) << form.name;
        // The default label is "<subject CN>'s <issuer CN> ID", for example "legacy's Example CA
        // ID".
        ExpectDigitalId(form.name, std::string(form.name) + "'s Example CA ID");
        if (token.CanSign()) {
            EXPECT_TRUE(token.SignatureVerifies(KeyId(form.name), pki.Path(std::string(form.name) + ".pem")))
                << form.name;
        }
        // Every ID except the last is removed; rsa4096 stays for the pkcs11-tool checks below.
        if (form.name != std::string("rsa4096"))
            RemoveLabelled(std::string(form.name) + "'s Example CA ID");  // a card's memory is small
    }
    // The CA certificate came with every file and was written once, identified by the byte 0.
    const CK_OBJECT_HANDLE ca = token.Labelled(CKO_CERTIFICATE, "Example CA issued by Example CA");
    ASSERT_NE(ca, CK_INVALID_HANDLE);
    EXPECT_EQ(Hex(token.Attribute(ca, CKA_ID)), "00");
    // Two certificates remain: the CA's and rsa4096's.
    EXPECT_EQ(token.Objects(CKO_CERTIFICATE).size(), 2u);

    // What pkcs11-tool sees of the last one.
    const std::string objects = token.Tool("-O");
    EXPECT_NE(objects.find("rsa4096's Example CA ID"), std::string::npos) << objects;
    EXPECT_NE(objects.find("ID:         " + KeyId("rsa4096")), std::string::npos) << objects;
    const std::string readBack = pki.Path("read-back.der");
    // Reads the certificate back by its CKA_ID, so the ID written is the one another tool finds.
    token.Tool("--read-object --type cert --id " + KeyId("rsa4096") + " --output-file " + readBack);
    const std::string der = testing_support::ReadTextFile(readBack);
    EXPECT_EQ(CByteBuffer(der.data(), der.size()), pki.Der("rsa4096"));
}

TEST_P(P12ImportTest, ImportingTheSameFileTwiceWritesNothingNew)
{
    MakeDigitalId("user", "Test User");
    const std::string path = pki.Pkcs12("user", "user", "user", {"ca"}, "secret");
    ASSERT_EQ(Import(path, "secret"), CKR_OK);
    // Three objects: the user's key, the user's certificate and the CA certificate.
    ASSERT_EQ(ObjectCount(), 3u);
    EXPECT_EQ(Import(path, "secret"), CKR_OK);
    EXPECT_EQ(Import(path, "secret", true, "Another Label"), CKR_OK) << "a new label makes nothing new either";
    EXPECT_EQ(ObjectCount(), 3u);
    ExpectDigitalId("user", "Test User's Example CA ID");
}

TEST_P(P12ImportTest, FileWithoutAKeyWritesOnlyItsCaCertificates)
{
    MakeDigitalId("user", "Test User");
    // No key, only the user's certificate and the CA's, so no digital ID can be formed.
    const std::string path = pki.Pkcs12("certificates", "", "user", {"ca"}, "secret");
    // With CA import off, nothing at all is written.
    ASSERT_EQ(Import(path, "secret", false), CKR_OK);
    EXPECT_EQ(ObjectCount(), 0u);
    ASSERT_EQ(Import(path, "secret"), CKR_OK);
    EXPECT_EQ(token.Objects(CKO_CERTIFICATE).size(), 1u) << "the user's certificate without its key is no digital ID";
    EXPECT_NE(token.Labelled(CKO_CERTIFICATE, "Example CA issued by Example CA"), CK_INVALID_HANDLE);
}

TEST_P(P12ImportTest, CustomLabelKeepsKeyAndCertificatePaired)
{
    // A self-issued version 1 certificate is taken for a CA's, yet as a digital ID's
    // certificate it must keep its key's identifier.
    pki.Key("root", "rsa:2048");
    pki.Certificate("root", "root", {"/CN=Own Root", {}, "", 0});
    const std::string path = pki.Pkcs12("root", "root", "root", {}, "secret");
    // CA import off, and a label with a UTF-8 character.
    ASSERT_EQ(Import(path, "secret", false, "My \xC3\xA9tiquette"), CKR_OK);
    ExpectDigitalId("root", "My \xC3\xA9tiquette");
}

TEST_P(P12ImportTest, CaCertificateIdentifiersFollowTheSetting)
{
    MakeDigitalId("user", "Test User");
    const std::string path = pki.Pkcs12("user", "user", "user", {"ca"}, "secret");
    // Turning KeepNetscapeCompatibility off makes the CA certificate's CKA_ID its key identifier
    // instead of the byte 0 seen in the first test.
    HKEY key = nullptr;
    ASSERT_EQ(CreateRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Holvenar\\Kestrova\\2.0", KEY_WRITE, &key),
              ERROR_SUCCESS);
    const uint32_t off = 0;
    ASSERT_EQ(SetRegistryValue(key, "KeepNetscapeCompatibility", REG_DWORD, &off, sizeof off), ERROR_SUCCESS);
    CloseRegistryKey(key);

    ASSERT_EQ(Import(path, "secret"), CKR_OK);
    const CK_OBJECT_HANDLE ca = token.Labelled(CKO_CERTIFICATE, "Example CA issued by Example CA");
    ASSERT_NE(ca, CK_INVALID_HANDLE);
    EXPECT_EQ(Hex(token.Attribute(ca, CKA_ID)), KeyId("ca"));
    ExpectDigitalId("user", "Test User's Example CA ID");
}

TEST_P(P12ImportTest, RefusedDigitalIdsWriteNothing)
{
    MakeDigitalId("ec", "EC User", "ec");
    MakeDigitalId("small", "Small User", "rsa:1024");
    MakeDigitalId("large", "Large User", "rsa:2048");
    const struct {
        const char* name;
        uint32_t minimumBits;
        uint32_t maximumBits;
        CK_RV expected;
    } cases[] = {
        {"ec", 0, kAnySize, P12_E_KEY_NOT_RSA},
        {"small", 2048, 4096, P12_E_KEY_TOO_SMALL},
        {"large", 768, 1024, P12_E_KEY_TOO_LARGE},
    };
    for (const auto& test : cases) {
        const std::string path = pki.Pkcs12(test.name, test.name, test.name, {}, "secret");
        EXPECT_EQ(Import(path, "secret", true, nullptr, test.minimumBits, test.maximumBits), test.expected)
            << test.name;
    }
    // These files carry no CA certificates, so a refused digital ID leaves the token empty.
    EXPECT_EQ(ObjectCount(), 0u);
}

TEST_P(P12ImportTest, FlagsChooseTheObjectsAndIndexesAreChecked)
{
    MakeDigitalId("user", "Test User");
    const Handle handle = Open(pki.Pkcs12("user", "user", "user", {"ca"}, "secret"), "secret");
    const CByteBuffer label("Label");
    CK_FUNCTION_LIST_PTR functions = token.Functions();
    const CK_SESSION_HANDLE session = token.Session();

    // The file holds one digital ID and one CA certificate, so index 1 and index -1 are out of
    // range. A null function list or handle is refused as an invalid argument.
    EXPECT_EQ(P12ImportDigitalId(handle.get(), 1, kBoth, functions, session, label, 0, kAnySize),
              P12_E_DIGITAL_ID_NOT_FOUND);
    EXPECT_EQ(P12ImportDigitalIdDefaultLabel(handle.get(), -1, kBoth, functions, session, 0, kAnySize),
              P12_E_DIGITAL_ID_NOT_FOUND);
    EXPECT_EQ(P12ImportCaCertificate(handle.get(), 1, functions, session), P12_E_SIGNER_NOT_FOUND);
    EXPECT_EQ(P12ImportCaCertificate(handle.get(), 0, nullptr, session), P12_E_INVALID_ARGUMENT);
    EXPECT_EQ(P12ImportDigitalIdDefaultLabel(nullptr, 0, kBoth, functions, session, 0, kAnySize),
              P12_E_INVALID_ARGUMENT);
    EXPECT_EQ(ObjectCount(), 0u);

    // The flags pick the objects: the certificate alone, then the key alone, and the two then form
    // the same pair as a single call.
    ASSERT_EQ(P12ImportDigitalId(handle.get(), 0, P12_IMPORT_CERTIFICATE, functions, session, label, 0, kAnySize),
              CKR_OK);
    EXPECT_EQ(token.Objects(CKO_CERTIFICATE).size(), 1u);
    EXPECT_EQ(token.Objects(CKO_PRIVATE_KEY).size(), 0u);
    ASSERT_EQ(P12ImportDigitalId(handle.get(), 0, P12_IMPORT_PRIVATE_KEY, functions, session, label, 0, kAnySize),
              CKR_OK);
    ExpectDigitalId("user", "Label");
}

namespace {

// The module's list with a C_CreateObject that refuses certificates, so that a certificate
// fails after its key was written.
CK_FUNCTION_LIST g_refusingList;
// The module's own C_CreateObject, called for every template that is not a certificate.
CK_C_CreateObject g_realCreateObject = nullptr;

// Fails with CKR_DEVICE_MEMORY whenever the template's CKA_CLASS is CKO_CERTIFICATE; it reads
// pValue as a CK_ULONG, the type of CK_OBJECT_CLASS.
CK_RV RefuseCertificates(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR entries, CK_ULONG count, CK_OBJECT_HANDLE_PTR object)
{
    for (CK_ULONG i = 0; i < count; ++i) {
        if (entries[i].type == CKA_CLASS && *static_cast<CK_ULONG*>(entries[i].pValue) == CKO_CERTIFICATE)
            return CKR_DEVICE_MEMORY;
    }
    return g_realCreateObject(session, entries, count, object);
}

}  // namespace

TEST_P(P12ImportTest, FailedCertificateTakesItsNewKeyAlong)
{
    MakeDigitalId("user", "Test User");
    const Handle handle = Open(pki.Pkcs12("user", "user", "user", {}, "secret"), "secret");
    // Kept in globals because a plain function pointer cannot capture; the copy differs from the
    // real list only in C_CreateObject.
    g_refusingList = *token.Functions();
    g_realCreateObject = g_refusingList.C_CreateObject;
    g_refusingList.C_CreateObject = RefuseCertificates;

    EXPECT_EQ(P12ImportDigitalIdDefaultLabel(handle.get(), 0, kBoth, &g_refusingList, token.Session(), 0, kAnySize),
              static_cast<CK_RV>(CKR_DEVICE_MEMORY));
    EXPECT_EQ(ObjectCount(), 0u) << "the key written for the failed certificate is gone again";

    // A key that was on the token before stays.
    ASSERT_EQ(P12ImportDigitalIdDefaultLabel(handle.get(), 0, P12_IMPORT_PRIVATE_KEY, token.Functions(),
                                             token.Session(), 0, kAnySize),
              CKR_OK);
    EXPECT_EQ(P12ImportDigitalIdDefaultLabel(handle.get(), 0, kBoth, &g_refusingList, token.Session(), 0, kAnySize),
              static_cast<CK_RV>(CKR_DEVICE_MEMORY));
    // The key that was there before the failed import is kept; only a key that import wrote itself
    // is removed.
    EXPECT_EQ(token.Objects(CKO_PRIVATE_KEY).size(), 1u);
}
