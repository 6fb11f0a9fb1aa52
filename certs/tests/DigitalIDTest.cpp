/*
 * Tests how digital IDs are assembled from the system certificate stores and from tokens in
 * simulated readers. TestPki issues certificates and AddTo puts them in named system stores. The
 * kestrova-sim tool creates readers, tokens and token objects, and Enumerate gathers what
 * EnumerateSystemDigitalIDs passes to an IDigitalIDSink. The cases cover chain building from the
 * CA and ROOT stores, expiry flags at exact boundaries, which slot wins for a certificate held
 * twice, and the registration request that fills MY. They also cover the expiry scan scopes,
 * copying a token certificate into MY, and decoding friendly names. The destructor tears down the
 * Cryptoki library and then the test tokens and stores.
 */
#include <gtest/gtest.h>

#include <string>
#include <algorithm>
#include <vector>

#include "certs/Certificate.h"
#include "certs/DigitalID.h"
#include "certs/DigitalIDLookup.h"
#include "certs/DigitalIDStoreActions.h"
#include "certs/tests/TestPki.h"
#include "core/CryptokiLibrary.h"
#include "core/TokenObjectReading.h"
#include "core/VendorDefs.h"
#include "platform/CertError.h"
#include "platform/CertKeys.h"
#include "platform/CertStore.h"
#include "platform/CertStoreProvider.h"
#include "platform/Registry.h"
#include "testing/TempRoots.h"

namespace {

using test_pki::CertificateSpec;

// Extensions that make an issued certificate a CA, usable as a chain link.
const std::vector<std::string> kCa = {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"};
// One day in milliseconds, the unit of ValidTo: 86,400,000.
constexpr int64_t kDay = 24LL * 3600 * 1000;

// Keeps records in the order the enumeration reports them, so tests can index them.
struct Collected : IDigitalIDSink {
    void AddDigitalID(std::unique_ptr<CDigitalID> record) override { records.push_back(std::move(record)); }
    std::vector<std::unique_ptr<CDigitalID>> records;
};

// The simulator's output is discarded; Run checks only its exit status.
std::string Sim(const std::string& arguments)
{
    return std::string(KESTROVA_BIN_DIR) + "/kestrova-sim " + arguments + " >/dev/null 2>&1";
}

// Stores and tokens of the test's own; the simulated module is the program's module.
class DigitalIDTest : public ::testing::Test {
protected:
    // The Cryptoki library is destroyed before the tokens and stores are forgotten.
    ~DigitalIDTest() override
    {
        DestroyCryptokiLibrary();
        test_pki::ForgetTokensAndStores();
    }

    platform::CertBytes Bytes(const std::string& name)
    {
        const CByteBuffer der = pki.Der(name);
        return platform::CertBytes(der.Data(), der.Data() + der.GetSize());
    }

    // The friendly-name property is set only for a non-empty label, so an entry added without one
    // has no label at all.
    void AddTo(const std::string& store, const std::string& name, const std::string& label = "")
    {
        platform::CertPropertyMap properties;
        if (!label.empty())
            properties[platform::kCertPropFriendlyName] = platform::CertBytes(label.begin(), label.end());
        ASSERT_TRUE(platform::CCertStore::OpenSystem(store)->Add(Bytes(name), properties, false)) << name;
    }

    // Makes a 1024-bit RSA key and a certificate with subject CN=name from issuer, then produces
    // its DER up front.
    void Issue(const std::string& name, const std::string& issuer, const std::vector<std::string>& extensions = {})
    {
        pki.Key(name, "rsa:1024");
        pki.Certificate(name, name, {"/CN=" + name, extensions, issuer, 0});
        pki.Der(name);
    }

    // EXPECT rather than ASSERT, so a failed enumeration still returns whatever the sink
    // collected.
    std::vector<std::unique_ptr<CDigitalID>> Enumerate()
    {
        Collected sink;
        EXPECT_TRUE(EnumerateSystemDigitalIDs(sink));
        return std::move(sink.records);
    }

    // The ASSERT returns only from this helper; a failing command is reported, but the calling
    // test goes on.
    static void Run(const std::string& command) { ASSERT_EQ(testing_support::RunCommand(command), 0) << command; }

    test_pki::TestPki pki;
};

// One "subject/category" entry per link, from the direct issuer upward.
std::vector<std::string> ChainNames(const CDigitalID& record)
{
    std::vector<std::string> names;
    for (const auto& link : record.Chain)
        names.push_back(std::string(link->SubjectName.utf8_str()) + "/" + std::string(link->Category.utf8_str()));
    return names;
}

}  // namespace

TEST_F(DigitalIDTest, ChainsComeFromTheCaStoreThenTheRootStore)
{
    Issue("Root", "", kCa);
    Issue("Sub", "Root", kCa);
    Issue("Alice", "Sub");
    Issue("Bob", "Root");
    Issue("Orphan", "Sub");  // its issuer is in no store
    Issue("Self", "");
    AddTo("ROOT", "Root");
    AddTo("MY", "Alice", "alice's id");
    AddTo("MY", "Bob");
    AddTo("MY", "Self");
    // MY holds Alice, Bob and Self, so there are three records, in that order. Root sits only in
    // ROOT and Orphan in no store.
    const auto records = Enumerate();
    ASSERT_EQ(records.size(), 3u);
    // Alice's issuer is missing from "CA" until it is added.
    EXPECT_TRUE(records[0]->Chain.empty());
    EXPECT_FALSE(records[0]->ChainComplete);
    EXPECT_EQ(records[0]->Label, "alice's id");
    EXPECT_EQ(records[1]->Label, "");
    // Bob's chain stops at Root, found in ROOT and given the category "Trusted Root CAs".
    EXPECT_EQ(ChainNames(*records[1]), (std::vector<std::string>{"Root/Trusted Root CAs"}));
    EXPECT_TRUE(records[1]->ChainComplete);
    EXPECT_TRUE(records[1]->Chain[0]->ChainComplete);
    // Self's issuer is in no store, so it gets no chain and is marked incomplete.
    EXPECT_TRUE(records[2]->Chain.empty());
    EXPECT_FALSE(records[2]->ChainComplete);
    for (const auto& record : records) {
        EXPECT_EQ(record->Location, SystemStoreOnly);
        EXPECT_TRUE(record->InSystemStore);
        EXPECT_EQ(record->Category, "Personal");
    }

    // With Sub in CA, Alice's chain runs Sub then Root, and is complete.
    AddTo("CA", "Sub");
    const auto withSub = Enumerate();
    EXPECT_EQ(ChainNames(*withSub[0]), (std::vector<std::string>{"Sub/Intermediate CAs", "Root/Trusted Root CAs"}));
    EXPECT_TRUE(withSub[0]->ChainComplete);
}

// The walk goes User, One, Two; the next issuer would be One again, so it stops there and the
// chain is left incomplete.
TEST_F(DigitalIDTest, CaCertificatesThatIssueEachOtherEndTheWalk)
{
    // Two CAs, each certified by the other.
    pki.Key("One", "rsa:1024");
    pki.Key("Two", "rsa:1024");
    pki.Certificate("Two", "Two", {"/CN=Two", kCa, "", 1});
    pki.Certificate("One", "One", {"/CN=One", kCa, "Two", 2});
    pki.Certificate("TwoByOne", "Two", {"/CN=Two", kCa, "One", 3});
    Issue("User", "One");
    AddTo("CA", "One");
    AddTo("CA", "TwoByOne");
    AddTo("MY", "User");
    const auto records = Enumerate();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(ChainNames(*records[0]), (std::vector<std::string>{"One/Intermediate CAs", "Two/Intermediate CAs"}));
    EXPECT_FALSE(records[0]->ChainComplete);
}

struct ExpiryCase {
    const char* name;
    // Positive means the certificate is still valid at now.
    int64_t toExpiry;  // ValidTo - now, milliseconds
    int32_t warnDays;
    bool aboutToExpire;
    bool expired;
};

class ExpiryFlags : public DigitalIDTest, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(ExpiryFlags, FollowTheWarningPeriodToTheMillisecond)
{
    Issue("User", "");
    CDigitalID record(CCertificate(pki.Der("User")));
    // Now is derived from ValidTo, so the gap is exactly toExpiry milliseconds.
    const int64_t now = record.ValidTo - GetParam().toExpiry;
    // Clears the flags the constructor set from the real clock, so only UpdateExpiryFlags decides
    // them.
    record.AboutToExpire = record.Expired = false;
    record.UpdateExpiryFlags(now, GetParam().warnDays);
    EXPECT_EQ(record.AboutToExpire, GetParam().aboutToExpire);
    EXPECT_EQ(record.Expired, GetParam().expired);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, ExpiryFlags,
    ::testing::Values(ExpiryCase{"NoPeriodBeforeTheEnd", 1, 0, false, false},
                      ExpiryCase{"NoPeriodAtTheExactEnd", 0, 0, true, false},
                      ExpiryCase{"NoPeriodAfterTheEnd", -1, 0, false, true},
                      ExpiryCase{"ThirtyDaysWith29Left", 29 * kDay, 30, true, false},
                      ExpiryCase{"ThirtyDaysWith31Left", 31 * kDay, 30, false, false},
                      ExpiryCase{"ThirtyDaysAtTheThreshold", 30 * kDay, 30, true, false},
                      ExpiryCase{"LargestPeriodDoesNotWrap", kDay, 0x7FFFFFFF, true, false},
                      ExpiryCase{"NegativePeriodChangesNothing", -kDay, -1, false, false}),
    [](const ::testing::TestParamInfo<ExpiryCase>& info) { return info.param.name; });

TEST_F(DigitalIDTest, TheFirstSlotHoldingTheCertificateWins)
{
    Issue("User", "");
    // Two readers, each with a token holding the same certificate; the one on token 0002 is added
    // first.
    Run(Sim("add-reader 'Reader A'"));
    Run(Sim("add-reader 'Reader B'"));
    Run(Sim("create 0001 --label 'First' --puk 12345678 --pin 1234 --insert 'Reader A'"));
    Run(Sim("create 0002 --label '                                ' --puk 12345678 --pin 1234 --insert 'Reader B'"));
    for (const char* token : {"0002", "0001"}) {
        // token[3] selects id 0a0b for token 0001 and 0c0d for token 0002.
        Run(Sim(std::string("add-object ") + token + " --class certificate --file " + pki.Path("User.der") +
                " --id " + (token[3] == '1' ? "0a0b" : "0c0d")));
    }
    AddTo("MY", "User");
    const auto records = Enumerate();
    ASSERT_EQ(records.size(), 1u);
    // The record names token 0001 in Reader A and its id, not the token whose object came first.
    // TokenSerial is 16 bytes, beginning with "0001".
    EXPECT_EQ(records[0]->Location, OnToken);
    EXPECT_EQ(records[0]->TokenLabel, "First");
    EXPECT_EQ(records[0]->KeyId, CByteBuffer("\x0a\x0b"));
    EXPECT_EQ(records[0]->TokenSerial.GetSize(), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[0]->TokenSerial.Data()), 4), "0001");
}

TEST_F(DigitalIDTest, TheRegistrationRequestFillsThePersonalStore)
{
    Issue("User", "");
    Run(Sim("add-reader 'Reader A'"));
    Run(Sim("create 0001 --label 'First' --puk 12345678 --pin 1234 --insert 'Reader A'"));
    Run(Sim("add-object 0001 --class certificate --file " + pki.Path("User.der") + " --id 0a0b --label 'My ID'"));
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    CK_SLOT_ID slot = 0;
    CK_ULONG count = 1;
    // A one-entry buffer, so the session opens on the first slot with a token.
    ASSERT_EQ(functions->C_GetSlotList(CK_TRUE, &slot, &count), CKR_OK);
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    ASSERT_EQ(functions->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);

    // A search that fetches an object is no request.
    CK_ULONG mirrorClass = CKO_KV_CERTIFICATE_MIRROR;
    CK_ATTRIBUTE search = {CKA_CLASS, &mirrorClass, sizeof mirrorClass};
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    ASSERT_EQ(functions->C_FindObjectsInit(session, &search, 1), CKR_OK);
    ASSERT_EQ(functions->C_FindObjects(session, &object, 1, &count), CKR_OK);
    ASSERT_EQ(functions->C_FindObjectsFinal(session), CKR_OK);
    EXPECT_TRUE(platform::CCertStore::OpenSystem("MY")->Enumerate().empty());

    // FindObjectsInit followed straight by FindObjectsFinal, with no FindObjects between, is what
    // makes the module put the certificate into MY.
    ASSERT_EQ(functions->C_FindObjectsInit(session, &search, 1), CKR_OK);
    ASSERT_EQ(functions->C_FindObjectsFinal(session), CKR_OK);
    functions->C_CloseSession(session);
    const auto stored = platform::CCertStore::OpenSystem("MY")->Enumerate();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->GetEncoded(), Bytes("User"));
    platform::CertBytes property;
    ASSERT_TRUE(stored[0]->GetProperty(platform::kCertPropFriendlyName, property));
    EXPECT_EQ(std::string(property.begin(), property.end()), "My ID");
    platform::KeyProviderInfo info;
    ASSERT_TRUE(stored[0]->GetProperty(platform::kCertPropKeyProviderInfo, property));
    ASSERT_TRUE(platform::DecodeKeyProviderInfo(property, info));
    // The key container names the object id in uppercase hex and begins with "30303031".
    EXPECT_NE(info.container.find("0A0B"), std::string::npos) << info.container;
    EXPECT_EQ(info.container.rfind("30303031", 0), 0u) << info.container;

    const auto records = Enumerate();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->Location, OnToken);
}

TEST_F(DigitalIDTest, TheExpiryScanListsTheCertificatesOfItsScopeInThePeriod)
{
    std::string error;
    // WarnDaysInAdvance 0x400 is 1024 days, so the 20-day certificates fall inside the period and
    // the ten-year one falls outside.
    ASSERT_EQ(platform::RegistryImportText("Windows Registry Editor Version 5.00\n\n"
                                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\"
                                           "Expiration]\n\"WarnDaysInAdvance\"=dword:00000400\n",
                                           &error),
              0u)
        << error;
    Issue("OnToken", "");  // ten years: outside the period
    // Soon and StoreOnly share Soon's key; only Soon is also put on the token.
    pki.Key("Soon", "rsa:1024");
    pki.Run("openssl req -x509 -new -config /dev/null -days 20 -key " + pki.Path("Soon.key") +
            " -subj '/CN=Soon' -out " + pki.Path("Soon.pem"));
    pki.Run("openssl req -x509 -new -config /dev/null -days 20 -key " + pki.Path("Soon.key") +
            " -subj '/CN=StoreOnly' -out " + pki.Path("StoreOnly.pem"));
    Run(Sim("add-reader 'Reader A'"));
    Run(Sim("create 0001 --label 'First' --puk 12345678 --pin 1234 --insert 'Reader A'"));
    for (const char* name : {"OnToken", "Soon"}) {
        pki.Der(name);
        Run(Sim("add-object 0001 --class certificate --file " + pki.Path(std::string(name) + ".der") + " --id 01"));
    }
    AddTo("MY", "OnToken");
    AddTo("MY", "Soon");
    AddTo("MY", "StoreOnly");
    // The start-up warning keeps to the tokens; the check from the list counts what the list marks.
    const std::pair<ExpiryScope, std::vector<wxString>> cases[] = {
        {ExpiryScope::OnToken, {"Soon"}},
        {ExpiryScope::Personal, {"Soon", "StoreOnly"}},
    };
    for (const auto& [scope, names] : cases) {
        Collected sink;
        ASSERT_TRUE(ScanExpiringDigitalIDs(sink, scope));
        std::vector<wxString> found;
        for (const auto& record : sink.records) {
            found.push_back(record->SubjectName);
            EXPECT_TRUE(record->ChainComplete);
        }
        // Sorted because the scan's order is not part of what is checked.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, names) << static_cast<int>(scope);
    }
}

TEST_F(DigitalIDTest, ACopyFromTheTokensStoreIsMarkedAndFailuresCarryACode)
{
    Issue("User", "");
    Run(Sim("add-reader 'Reader A'"));
    Run(Sim("create 0001 --label 'First' --puk 12345678 --pin 1234 --insert 'Reader A'"));
    Run(Sim("add-object 0001 --class certificate --file " + pki.Path("User.der") + " --id 01"));
    const CByteBuffer thumbprint = CCertificate(pki.Der("User")).GetSha1();
    // The token store provider reads the tokens through ReadTokenCertificates; it is reset to null
    // at the end of the test.
    platform::CCertStore::SetProviderSource(platform::kTokenStoreProvider, ReadTokenCertificates);

    // Not registered on this machine: no store to copy from.
    EXPECT_FALSE(CopyTokenCertificateToSystemStore(thumbprint));
    EXPECT_EQ(platform::GetLastCertError(), platform::kCertErrorFileNotFound);

    ASSERT_EQ(platform::RegisterStoreProvider(platform::kTokenStoreProvider), 0u);
    // Twenty bytes, the length of a SHA-1 thumbprint, that match no certificate; the failure still
    // leaves a nonzero error code.
    EXPECT_FALSE(CopyTokenCertificateToSystemStore(CByteBuffer(std::string(20, 'x').c_str())));
    EXPECT_NE(platform::GetLastCertError(), 0u);
    ASSERT_TRUE(CopyTokenCertificateToSystemStore(thumbprint));
    const auto stored = platform::CCertStore::OpenSystem("MY")->Enumerate();
    ASSERT_EQ(stored.size(), 1u);
    platform::CertBytes mark;
    ASSERT_TRUE(stored[0]->GetProperty(platform::kCertPropFirstUser, mark));
    // The copy is marked with kCertPropFirstUser set to the single byte 1.
    EXPECT_EQ(mark, platform::CertBytes{1});
    platform::CCertStore::SetProviderSource(platform::kTokenStoreProvider, nullptr);
}

// The module's registration put the certificate in "MY" with its label and the link to the
// token's key: the copy keeps both and only adds the mark.
TEST_F(DigitalIDTest, ACopyKeepsTheStoreEntrysLabelAndKeyLink)
{
    Issue("User", "");
    Run(Sim("add-reader 'Reader A'"));
    Run(Sim("create 0001 --label 'First' --puk 12345678 --pin 1234 --insert 'Reader A'"));
    Run(Sim("add-object 0001 --class certificate --file " + pki.Path("User.der") + " --id 01"));
    const CByteBuffer der = pki.Der("User");
    const CByteBuffer thumbprint = CCertificate(der).GetSha1();
    const platform::CertBytes label{'M', 'y', ' ', 'I', 'D'};
    const platform::CertBytes keyLink =
        platform::EncodeKeyProviderInfo({"token-key", platform::kSoftwareKeyProvider, 1, false});
    // The entry already in MY carries a label and a software key link; after the copy both must be
    // unchanged.
    ASSERT_TRUE(platform::CCertStore::OpenSystem("MY")->Add(
        ToCertBytes(der), {{platform::kCertPropFriendlyName, label}, {platform::kCertPropKeyProviderInfo, keyLink}},
        false));
    platform::CCertStore::SetProviderSource(platform::kTokenStoreProvider, ReadTokenCertificates);
    ASSERT_EQ(platform::RegisterStoreProvider(platform::kTokenStoreProvider), 0u);

    ASSERT_TRUE(CopyTokenCertificateToSystemStore(thumbprint));
    const auto stored = platform::CCertStore::OpenSystem("MY")->Enumerate();
    ASSERT_EQ(stored.size(), 1u);
    platform::CertBytes value;
    ASSERT_TRUE(stored[0]->GetProperty(platform::kCertPropFriendlyName, value));
    EXPECT_EQ(value, label);
    ASSERT_TRUE(stored[0]->GetProperty(platform::kCertPropKeyProviderInfo, value));
    EXPECT_EQ(value, keyLink);
    ASSERT_TRUE(stored[0]->GetProperty(platform::kCertPropFirstUser, value));
    EXPECT_EQ(value, platform::CertBytes{1});
    platform::CCertStore::SetProviderSource(platform::kTokenStoreProvider, nullptr);
}

// A store entry's friendly name is shown as far as it is UTF-8: a stray byte becomes U+FFFD
// and never empties the label.
TEST_F(DigitalIDTest, FriendlyNamesThatAreNotUtf8KeepTheirValidText)
{
    Issue("User", "");
    const struct {
        const char* name;
        std::string stored;
        const wchar_t* shown;
    } cases[] = {
        {"UTF-8", "Gr\xC3\xBC\xC3\x9F" "e", L"Gr\u00FC\u00DFe"},
        {"Latin-1", "Gr\xFC\xDF" "e", L"Gr\uFFFD\uFFFDe"},
        {"one stray byte at the end", "My ID\xFF", L"My ID\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::CertPropertyMap properties = {
            {platform::kCertPropFriendlyName, platform::CertBytes(c.stored.begin(), c.stored.end())}};
        // Each pass adds the same certificate again, and the test expects a single record each
        // time, its label coming from the latest add.
        ASSERT_TRUE(platform::CCertStore::OpenSystem("MY")->Add(Bytes("User"), properties, true));
        const auto records = Enumerate();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]->Label, wxString(c.shown));
    }
}
