/*
 * Runs one private-key write test against each module in test_token::Module, SOFTHSM and
 * SIMULATED, with test names from ModuleName. It reads RSA keys made by TestPki and writes each
 * through WritePrivateKeyObject into the token's session. Each key is then written again under
 * another label, and the token is inspected through its tool's object listing; where the module
 * can sign, a signature is checked against the key's certificate. An EC key must be refused.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <openssl/pem.h>

#include "certs/P12Import/OpenSslHandles.h"
#include "certs/P12Import/P12Import.h"
#include "certs/P12Import/PrivateKeyObject.h"
#include "certs/P12Import/RsaKeyComponents.h"
#include "certs/tests/TestToken.h"
#include "certs/tests/TestPki.h"

namespace {

// Returns null when the file cannot be opened or PEM_read_PrivateKey finds no key; the FILE is
// closed before returning.
OpenSslPtr<EVP_PKEY> ReadKey(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return nullptr;
    OpenSslPtr<EVP_PKEY> key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    return key;
}

// The key's ID as the tool prints it: KeyIdentifier over the modulus, component 0, in lowercase
// two-digit hex.
std::string HexIdentifier(const EVP_PKEY* key)
{
    std::vector<CTokenAttribute> components;
    EXPECT_TRUE(ReadRsaKeyComponents(key, components));
    CByteBuffer hex = CByteBuffer::ToHex(KeyIdentifier(components.at(0).GetValue()), "%.2x");
    return hex.AsText();
}

class PrivateKeyObjectTest : public testing::TestWithParam<test_token::Module> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Modules, PrivateKeyObjectTest,
                         testing::Values(test_token::Module::SOFTHSM, test_token::Module::SIMULATED),
                         test_token::ModuleName);

TEST_P(PrivateKeyObjectTest, WritesWholeKeysOfAnySizeOnce)
{
    test_pki::TestPki pki;
    test_token::TestToken token(GetParam());
    for (const int bits : {2048, 4096}) {
        const std::string name = "rsa" + std::to_string(bits);
        pki.Key(name, "rsa:" + std::to_string(bits));
        pki.Certificate(name, name, {"/CN=" + name, {}, "", 0});
        const OpenSslPtr<EVP_PKEY> key = ReadKey(pki.Path(name + ".key"));
        ASSERT_TRUE(key);

        CK_OBJECT_HANDLE first = CK_INVALID_HANDLE, second = CK_INVALID_HANDLE;
        bool created = false;
        ASSERT_EQ(WritePrivateKeyObject(token.Functions(), token.Session(), key.get(), CByteBuffer(name.c_str()),
                                        CByteBuffer(), first, created),
                  CKR_OK);
        EXPECT_TRUE(created);
        // The second write uses another label, yet it must find the first object by its modulus,
        // report created as false and return the same handle. The listing below still shows the
        // first label.
        EXPECT_EQ(WritePrivateKeyObject(token.Functions(), token.Session(), key.get(), CByteBuffer("other label"),
                                        CByteBuffer(), second, created),
                  CKR_OK);
        EXPECT_FALSE(created) << "a key with the same modulus counts as written";
        EXPECT_EQ(second, first);

        const std::string id = HexIdentifier(key.get());
        const std::string objects = token.Tool("-O --type privkey");
        EXPECT_NE(objects.find("label:      " + name), std::string::npos) << objects;
        EXPECT_NE(objects.find("ID:         " + id), std::string::npos) << objects;
        if (token.CanSign()) {
            EXPECT_TRUE(token.SignatureVerifies(id, pki.Path(name + ".pem"))) << bits;
        }
    }

    pki.Key("ec", "ec");
    const OpenSslPtr<EVP_PKEY> ec = ReadKey(pki.Path("ec.key"));
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    // created starts true, so the check below proves that the refusal clears it.
    bool created = true;
    EXPECT_EQ(WritePrivateKeyObject(token.Functions(), token.Session(), ec.get(), CByteBuffer(), CByteBuffer(),
                                    object, created),
              P12_E_KEY_NOT_RSA);
    EXPECT_FALSE(created);
}
