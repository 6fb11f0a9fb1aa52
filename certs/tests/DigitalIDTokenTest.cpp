/*
 * Tests that move a digital ID (a certificate in the user's "MY" store plus its software key
 * container) onto a SoftHSM2 token with CTransferThread and remove it with CDeleteDigitalIDThread.
 * The fixture builds keys and certificates with TestPki, registers each personal certificate in
 * "MY" with a key provider property, and runs each thread's Entry directly on the token's session.
 * Results are checked from outside: pkcs11-tool object listings, a signature made on the token,
 * and ids recomputed from openssl's modulus printout so they can be compared with KeyObjectId. Two
 * standalone tests cover ReverseBytes and KeyObjectId.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/sha.h>

#include "certs/Certificate.h"
#include "certs/DeleteDigitalIDThread.h"
#include "certs/DigitalID.h"
#include "certs/TransferThread.h"
#include "certs/tests/TestPki.h"
#include "certs/tests/TestToken.h"
#include "platform/CertError.h"
#include "platform/CertKeys.h"
#include "platform/CertStore.h"
#include "shell/MessageHelpers.h"

namespace {

using test_token::Module;

// Extension lines that make pki.Certificate issue a CA certificate able to sign certificates and
// CRLs.
const std::vector<std::string> kCa = {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"};

CByteBuffer FromHex(const std::string& hex)
{
    return CByteBuffer::FromHex(CByteBuffer(hex.c_str()));
}

std::string ToHex(const CByteBuffer& bytes)
{
    // Lower-case two-digit bytes, because the result is searched for verbatim in pkcs11-tool's
    // "ID:" lines and case matters there.
    CByteBuffer text = CByteBuffer::ToHex(bytes, "%.2x");
    return text.AsText();
}

size_t CountLines(const std::string& text, const std::string& start)
{
    size_t count = 0;
    // Only matches at the start of a line count, so a phrase such as "Certificate Object" inside
    // another line is ignored; the at == 0 test keeps text[at - 1] in range.
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1))
        count += at == 0 || text[at - 1] == '\n';
    return count;
}

// Digital IDs of the user's "MY" store (certificate plus key container) moved to SoftHSM2
// and deleted from it; pkcs11-tool and openssl check the token from outside.
class DigitalIDTokenTest : public ::testing::Test {
protected:
    DigitalIDTokenTest() : token(Module::SOFTHSM) {}

    // A key of that size, its certificate issued by issuer (self-signed when empty) and, for a
    // personal ID, the certificate in "MY" with its key in a container.
    std::unique_ptr<CDigitalID> Identity(const std::string& name, int bits, const std::string& issuer = "",
                                         bool exportable = true)
    {
        pki.Key(name, "rsa:" + std::to_string(bits));
        pki.Certificate(name, name, {"/CN=" + name, {}, issuer, 0});
        const CByteBuffer der = pki.Der(name);
        // The key is converted to unencrypted PKCS#8 DER, the form whose bytes are handed to
        // CreateKeyContainer.
        pki.Run("openssl pkcs8 -topk8 -nocrypt -in " + pki.Path(name + ".key") + " -outform DER -out " +
                pki.Path(name + ".p8"));
        const std::string key = testing_support::ReadTextFile(pki.Path(name + ".p8"));
        EXPECT_TRUE(platform::CreateKeyContainer(name, platform::CertBytes(key.begin(), key.end())));
        const platform::CertPropertyMap properties = {
            {platform::kCertPropKeyProviderInfo,
             platform::EncodeKeyProviderInfo({name, platform::kSoftwareKeyProvider, 1, exportable})}};
        EXPECT_TRUE(platform::CCertStore::OpenSystem("MY")->Add(ToCertBytes(der), properties, false));
        // The returned ID carries no chain; tests that want CA certificates written push them onto
        // Chain themselves.
        return std::make_unique<CDigitalID>(CCertificate(der));
    }

    // Unlike Identity, this only makes a certificate: nothing is added to "MY" and no key
    // container exists, so a transfer of it cannot find a store entry.
    std::unique_ptr<CDigitalID> Authority(const std::string& name, const std::string& issuer)
    {
        pki.Key(name, "rsa:1024");
        pki.Certificate(name, name, {"/CN=" + name, kCa, issuer, 0});
        return std::make_unique<CDigitalID>(CCertificate(pki.Der(name)));
    }

    // The id the program gives a key: SHA-1 of the modulus as openssl prints it, with a 00
    // byte first when its top bit is set.
    CByteBuffer ExpectedId(const std::string& name)
    {
        pki.Run("openssl rsa -in " + pki.Path(name + ".key") + " -noout -modulus -out " + pki.Path(name + ".mod"));
        std::string hex = testing_support::ReadTextFile(pki.Path(name + ".mod"));
        // openssl writes "Modulus=C3A1...\n": everything up to '=' and the trailing line ending
        // are cut, leaving only the hex digits.
        hex = hex.substr(hex.find('=') + 1);
        hex.erase(hex.find_last_not_of("\r\n") + 1);
        // A first digit from 8 to F means the top bit is set, so 00 is prepended as for a positive
        // integer, e.g. "C3A1" becomes "00C3A1" and the SHA-1 is taken over three bytes.
        if (std::string("89ABCDEFabcdef").find(hex[0]) != std::string::npos)
            hex = "00" + hex;
        const CByteBuffer modulus = FromHex(hex);
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(modulus.Data(), modulus.GetSize(), digest);
        return CByteBuffer(digest, sizeof digest);
    }

    struct Outcome {
        // Both fields start at 0xFFFF so that a value Entry never writes cannot pass for CKR_OK or
        // a zero store error.
        CK_RV result = 0xFFFF;
        uint32_t storeError = 0xFFFF;
    };

    Outcome Transfer(const CDigitalID& record, bool importCa, CK_ULONG minBits = 1024, CK_ULONG maxBits = 2048)
    {
        Outcome outcome;
        // Entry runs synchronously here, and the store error is written through the pointer while
        // the CK_RV comes back as the return value.
        outcome.result = CTransferThread(&record, importCa, &outcome.storeError, token.Session(), minBits, maxBits).Entry();
        return outcome;
    }

    CK_RV Delete(const CDigitalID& record, std::vector<const CDigitalID*> others)
    {
        // others lists the IDs still present; CA certificates in their chains must survive the
        // deletion.
        return CDeleteDigitalIDThread(&record, std::move(others), token.Session()).Entry();
    }

    std::string Objects() { return token.Tool("--list-objects"); }

    test_pki::TestPki pki;
    test_token::TestToken token;
};

}  // namespace

TEST(ReverseBytesTest, SwapsAroundTheMiddle)
{
    const struct {
        std::string in, out;
    } cases[] = {{"", ""}, {"a", "a"}, {"ab", "ba"}, {"abc", "cba"}, {"abcd", "dcba"}};
    for (const auto& item : cases) {
        std::string bytes = item.in;
        ReverseBytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
        EXPECT_EQ(bytes, item.out);
    }
}

TEST(KeyObjectIdTest, HashesTheModulusAsAnInteger)
{
    const CByteBuffer high = FromHex("80ff");
    const CByteBuffer low = FromHex("7fff");
    unsigned char digest[SHA_DIGEST_LENGTH];
    // 0x80ff has its top bit set, so its id is the hash of 00 80 ff; 0x7fff is hashed unchanged.
    SHA1(reinterpret_cast<const unsigned char*>("\x00\x80\xff"), 3, digest);
    EXPECT_EQ(KeyObjectId(high), CByteBuffer(digest, sizeof digest));
    SHA1(low.Data(), low.GetSize(), digest);
    EXPECT_EQ(KeyObjectId(low), CByteBuffer(digest, sizeof digest));
}

TEST_F(DigitalIDTokenTest, TransferredKeySignsForTheCertificateUnderTheModulusId)
{
    const auto root = Authority("Root", "");
    auto alice = Identity("Alice", 2048, "Root");
    alice->Chain.push_back(std::make_unique<CDigitalID>(CCertificate(root->Encoded)));
    const Outcome outcome = Transfer(*alice, true);
    ASSERT_EQ(outcome.result, CKR_OK);
    ASSERT_EQ(outcome.storeError, 0u);

    const std::string idHex = ToHex(ExpectedId("Alice"));
    const std::string listing = Objects();
    EXPECT_EQ(CountLines(listing, "Private Key Object"), 1u) << listing;
    // Two certificates because importCa is true: Alice's own and the root from her chain.
    EXPECT_EQ(CountLines(listing, "Certificate Object"), 2u) << listing;
    EXPECT_NE(listing.find("ID:         " + idHex), std::string::npos) << listing;
    EXPECT_TRUE(token.SignatureVerifies(idHex, pki.Path("Alice.pem")));

    // A second transfer finds the key and the certificate and writes nothing new.
    EXPECT_EQ(Transfer(*alice, true).result, CKR_OK);
    // Comparing the whole listing proves the second run added and changed nothing.
    EXPECT_EQ(Objects(), listing);
}

TEST_F(DigitalIDTokenTest, KeySizesOutsideTheTokensRangeLeaveTheTokenUnchanged)
{
    const struct {
        int bits;
        uint32_t storeError;
    } cases[] = {{1024, 0}, {2032, 0}, {1023, kKeySizeOutOfRange}, {2033, kKeySizeOutOfRange}};
    size_t keys = 0;
    for (const auto& item : cases) {
        const auto record = Identity("Key" + std::to_string(item.bits), item.bits);
        const Outcome outcome = Transfer(*record, false, 1024, 2032);
        EXPECT_EQ(outcome.storeError, item.storeError) << item.bits;
        EXPECT_EQ(outcome.result, CKR_OK) << item.bits;
        // The token is never cleared between cases, so the expected private key count adds up the
        // accepted sizes across iterations.
        keys += item.storeError == 0;
        EXPECT_EQ(CountLines(Objects(), "Private Key Object"), keys) << item.bits;
    }
}

TEST_F(DigitalIDTokenTest, StoreFailuresAreReportedWithANonZeroCode)
{
    const auto locked = Identity("Locked", 1024, "", false);
    const auto foreign = Authority("Foreign", "");  // not in "MY"
    const struct {
        const CDigitalID* record;
        uint32_t storeError;
    } cases[] = {{locked.get(), platform::kCertErrorBadKeyState}, {foreign.get(), platform::kCertErrorNotFound}};
    const std::string before = Objects();
    for (const auto& item : cases) {
        const Outcome outcome = Transfer(*item.record, true);
        EXPECT_EQ(outcome.storeError, item.storeError);
        EXPECT_EQ(outcome.result, CKR_OK);
    }
    // Neither failure may leave any object on the token.
    EXPECT_EQ(Objects(), before);
}

TEST_F(DigitalIDTokenTest, DeletionKeepsCaCertificatesAnotherIdStillUses)
{
    const auto root = Authority("Root", "");
    const auto sub = Authority("Sub", "Root");
    auto alice = Identity("Alice", 1024, "Sub");
    auto bob = Identity("Bob", 1024, "Sub");
    for (CDigitalID* record : {alice.get(), bob.get()}) {
        record->Chain.push_back(std::make_unique<CDigitalID>(CCertificate(sub->Encoded)));
        record->Chain.push_back(std::make_unique<CDigitalID>(CCertificate(root->Encoded)));
        ASSERT_EQ(Transfer(*record, true).result, CKR_OK);
    }
    // Delete looks for the key by KeyId, so it is set to the id the transfer gave each key.
    alice->KeyId = ExpectedId("Alice");
    bob->KeyId = ExpectedId("Bob");
    std::string listing = Objects();
    // Four certificates: Alice, Bob, Sub and Root, since the shared CA certificates are written
    // only once.
    ASSERT_EQ(CountLines(listing, "Certificate Object"), 4u) << listing;

    ASSERT_EQ(Delete(*alice, {bob.get()}), CKR_OK);
    listing = Objects();
    // Only Alice's certificate goes; Sub and Root stay because Bob, passed as another ID, still
    // uses them.
    EXPECT_EQ(CountLines(listing, "Certificate Object"), 3u) << listing;
    EXPECT_EQ(CountLines(listing, "Private Key Object"), 1u) << listing;
    EXPECT_EQ(listing.find("ID:         " + ToHex(alice->KeyId)), std::string::npos) << listing;
    EXPECT_NE(listing.find("ID:         " + ToHex(bob->KeyId)), std::string::npos) << listing;

    // With no other IDs left, Bob's certificate and the whole chain are removed.
    ASSERT_EQ(Delete(*bob, {}), CKR_OK);
    listing = Objects();
    EXPECT_EQ(CountLines(listing, "Certificate Object"), 0u) << listing;
    EXPECT_EQ(CountLines(listing, "Private Key Object"), 0u) << listing;
}

TEST_F(DigitalIDTokenTest, AnEmptyKeyIdDeletesOnlyTheKeyOfTheSameSubject)
{
    auto alice = Identity("Alice", 1024);
    auto bob = Identity("Bob", 1024);
    // Written without ids: a key template of class, type and an empty id matches both keys.
    for (const char* name : {"Alice", "Bob"}) {
        // Keys are written with attributes taken from each certificate but with no --id, so both
        // keys carry an empty id.
        token.Tool(std::string("--write-object ") + pki.Path(std::string(name) + ".key") +
                   " --type privkey --attr-from " + pki.Path(std::string(name) + ".der") + " --label " + name);
    }
    token.Tool("--write-object " + pki.Path("Alice.der") + " --type cert --label Alice");
    ASSERT_TRUE(alice->KeyId.IsEmpty());
    // With an empty KeyId the deletion must tell the keys apart by something other than the id;
    // Bob's key and label have to remain.
    ASSERT_EQ(Delete(*alice, {}), CKR_OK);
    const std::string listing = Objects();
    EXPECT_EQ(CountLines(listing, "Certificate Object"), 0u) << listing;
    EXPECT_EQ(CountLines(listing, "Private Key Object"), 1u) << listing;
    EXPECT_NE(listing.find("label:      Bob"), std::string::npos) << listing;
}

TEST_F(DigitalIDTokenTest, KeysStayWhenTheCertificateIsNotOnTheToken)
{
    auto alice = Identity("Alice", 1024);
    ASSERT_EQ(Transfer(*alice, false).result, CKR_OK);
    alice->KeyId = ExpectedId("Alice");
    // Removing only the certificate leaves the key on the token with no certificate for Delete to
    // find, and the listing must then stay unchanged.
    token.Tool("--delete-object --type cert --id " + ToHex(alice->KeyId));
    const std::string before = Objects();
    ASSERT_EQ(CountLines(before, "Private Key Object"), 1u) << before;
    ASSERT_EQ(Delete(*alice, {}), CKR_OK);
    EXPECT_EQ(Objects(), before);
}
