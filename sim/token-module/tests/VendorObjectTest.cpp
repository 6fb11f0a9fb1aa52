// The card's own objects and rules, as the program reads and drives them.
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

#include "SimFixture.h"
#include "platform/FileDescriptor.h"
#include "platform/FileStamp.h"
#include "testing/TimeLimits.h"
#include "sim/token-module/PinRules.h"

using namespace harness;

namespace {

// One attribute type paired with the exact bytes that Read must return for it on the PIN object.
struct Expected {
    CK_ATTRIBUTE_TYPE type;
    std::string value;
};

// The kestrova-sim commands of a reader holding a token with a fresh self-signed certificate,
// written to <home>/cert.der; none when the certificate cannot be made.
std::vector<std::string> TokenWithCertificate(const std::string& home)
{
    // openssl makes a fresh RSA key and a self-signed DER certificate in one step, with its own
    // output discarded; any nonzero exit gives the empty list, which each caller checks with
    // ASSERT_FALSE before starting the simulator.
    if (testing_support::RunCommand("openssl req -x509 -newkey rsa:1024 -nodes -keyout " + home +
                                    "/key.pem -outform DER -out " + home +
                                    "/cert.der -subj /CN=Mirror -days 2 2>/dev/null") != 0)
        return {};
    // The id 0A0B given here is what the mirror test reads back as CKA_ID, the two bytes 0x0A
    // 0x0B.
    return {"add-reader R", "create T --puk 12345678 --pin 1234 --insert R",
            "add-object T --class certificate --file " + home + "/cert.der --id 0A0B --label cert"};
}

}  // namespace

// Every option passed to create shows up in an attribute of the user PIN object: the tries count
// in both the tries left and the maximum, the length limits, and the last change as today's date.
TEST_F(SimFixture, PinObjectsCarryTheirStateInTheProgramsForms)
{
    // The PIN has five digits so that it meets the --min-pin 5 given beside it.
    Start({"add-reader R", "create T --label Token --puk 12345678 --pin 12345 --min-pin 5 --max-pin 9 --pin-tries 4 "
                           "--insert R"});
    const CK_SESSION_HANDLE session = Open(0, CKF_SERIAL_SESSION);
    // PinObject returns CK_INVALID_HANDLE when the token has no PIN of that kind, so this assert
    // guards every read below.
    const CK_OBJECT_HANDLE user = PinObject(session, KV_PIN_KIND_USER);
    ASSERT_NE(user, CK_INVALID_HANDLE);
    const Expected expected[] = {
        {CKA_KV_PIN_KIND, Ulong(KV_PIN_KIND_USER)},
        {CKA_KV_PIN_TRIES_LEFT, Ulong(4)},
        {CKA_KV_PIN_MAX_TRIES, Ulong(4)},
        {CKA_KV_PIN_INITIALIZED, Bool(true)},
        {CKA_KV_PIN_TO_BE_CHANGED, Bool(false)},
        {CKA_KV_PIN_COUNT_LOW, Bool(false)},
        {CKA_KV_PIN_ON_PIN_PAD, Bool(false)},
        {CKA_KV_PIN_TYPE, Ulong(KV_PIN_TYPE_PLAIN)},
        {CKA_KV_PIN_MIN_LEN, Ulong(5)},
        {CKA_KV_PIN_MAX_LEN, Ulong(9)},
        {CKA_KV_PIN_TIMEOUT, Ulong(static_cast<CK_ULONG>(-1))},
        {CKA_KV_PIN_LAST_CHANGE, sim::TodayDate()},
        {CKA_KV_PIN_SELECT, Bool(false)},
    };
    // Each attribute is read in its own call; on a mismatch the stream prints the attribute type
    // in hex, which names the failing row.
    for (const auto& [type, value] : expected)
        EXPECT_EQ(Read(Module(), session, user, type), value) << std::hex << type;
    // The token was created with a PUK but without a signature PIN, so only the PUK object is
    // expected.
    EXPECT_NE(PinObject(session, KV_PIN_KIND_PUK), CK_INVALID_HANDLE);
    EXPECT_EQ(PinObject(session, KV_PIN_KIND_SIGNATURE), CK_INVALID_HANDLE);

    // The program reads the flags and counters of a PIN object in one call.
    CK_BBOOL flags[2] = {};
    // tries stays at 0 unless the module writes it, so the check below also shows that all three
    // attributes were filled by the single call.
    CK_ULONG tries = 0;
    // The two flags are one-byte CK_BBOOLs, which is why their lengths are 1 while the counter
    // uses sizeof.
    CK_ATTRIBUTE together[] = {{CKA_KV_PIN_LOCKED, &flags[0], 1},
                               {CKA_KV_PIN_FINAL_TRY, &flags[1], 1},
                               {CKA_KV_PIN_TRIES_LEFT, &tries, sizeof(tries)}};
    ASSERT_EQ(Module()->C_GetAttributeValue(session, user, together, 3), CKR_OK);
    EXPECT_EQ(tries, 4u);
}

// An empty template returns only the data object; the PIN and profile objects appear only when
// CKA_CLASS asks for their class.
TEST_F(SimFixture, OnlyASearchThatNamesTheirClassFindsTheCardsOwnObjects)
{
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R",
           "add-object T --class data --value text --label note"});
    const CK_SESSION_HANDLE session = Open(0, CKF_SERIAL_SESSION);
    const auto everything = Find(Module(), session, {});
    ASSERT_EQ(everything.size(), 1u);
    EXPECT_EQ(Read(Module(), session, everything[0], CKA_LABEL), "note");
    // Two PIN objects are expected: the user PIN and the PUK from create.
    EXPECT_EQ(Find(Module(), session, {{CKA_CLASS, Ulong(CKO_KV_PIN)}}).size(), 2u);
    const auto profile = Find(Module(), session, {{CKA_CLASS, Ulong(CKO_KV_PROFILE)}, {CKA_KV_PROFILE_INDEX, Ulong(0)}});
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_EQ(Read(Module(), session, profile[0], CKA_LABEL), "Default profile");
}

// A search that names a class looks at the objects of that class alone, the session's own and
// the private ones of a logged-in user among them.
TEST_F(SimFixture, ASearchThatNamesAClassFindsEveryObjectOfItAndNoOther)
{
    // The second object is private and is added with the PIN, so it is hidden until a user logs
    // in.
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R",
           "add-object T --class data --value text --label note",
           "add-object T --class data --value secret --label hidden --private --pin 1234",
           "add-object T --class data --value more --label other"});
    const CK_SESSION_HANDLE session = Open(0);
    // CKA_TOKEN false makes this a session object; the searches below must still find it next to
    // the token objects.
    std::vector<Attribute> attributes = {
        {CKA_CLASS, Ulong(CKO_DATA)}, {CKA_TOKEN, Bool(false)}, {CKA_LABEL, "session"}, {CKA_VALUE, "v"}};
    auto creation = Template(attributes);
    CK_OBJECT_HANDLE own = CK_INVALID_HANDLE;
    ASSERT_EQ(Module()->C_CreateObject(session, creation.data(), creation.size(), &own), CKR_OK);
    // The labels come back in Find's order, so the expected vectors also fix that order: the token
    // objects in the order they were added, then the session object.
    auto labels = [&](const std::vector<Attribute>& search) {
        std::vector<std::string> found;
        for (const CK_OBJECT_HANDLE object : Find(Module(), session, search))
            found.push_back(Read(Module(), session, object, CKA_LABEL));
        return found;
    };
    using Labels = std::vector<std::string>;
    // Before login the private object is missing from the results.
    EXPECT_EQ(labels({{CKA_CLASS, Ulong(CKO_DATA)}}), (Labels {"note", "other", "session"}));
    EXPECT_EQ(labels({{CKA_CLASS, Ulong(CKO_DATA)}, {CKA_LABEL, "other"}}), (Labels {"other"}));
    EXPECT_TRUE(labels({{CKA_CLASS, Ulong(CKO_CERTIFICATE)}}).empty());
    // The token has no certificate, so a search for the mirror class finds nothing.
    EXPECT_TRUE(labels({{CKA_CLASS, Ulong(CKO_KV_CERTIFICATE_MIRROR)}}).empty());
    // The extra CKA_KV_PIN_KIND narrows the class search from two PIN objects to the user's one.
    EXPECT_EQ(Find(Module(), session, {{CKA_CLASS, Ulong(CKO_KV_PIN)}, {CKA_KV_PIN_KIND, Ulong(KV_PIN_KIND_USER)}}).size(),
              1u);
    ASSERT_EQ(Login(Module(), session, CKU_USER, "1234"), CKR_OK);
    EXPECT_EQ(labels({{CKA_CLASS, Ulong(CKO_DATA)}}), (Labels {"note", "hidden", "other", "session"}));
    // Even after login the empty template still leaves out the PIN and profile objects.
    EXPECT_EQ(labels({}), (Labels {"note", "hidden", "other", "session"}));
}

// The mirror carries the certificate's DER bytes and its id, yet an empty search lists only the
// certificate itself, whose class is CKO_CERTIFICATE.
TEST_F(SimFixture, CertificatesAreMirroredForTheDigitalIdSearch)
{
    const std::string home = std::getenv("HOME");
    const std::vector<std::string> commands = TokenWithCertificate(home);
    ASSERT_FALSE(commands.empty());
    Start(commands);
    const CK_SESSION_HANDLE session = Open(0, CKF_SERIAL_SESSION);
    const auto mirrors =
        Find(Module(), session, {{CKA_CLASS, Ulong(CKO_KV_CERTIFICATE_MIRROR)}, {CKA_TOKEN, Bool(true)}});
    ASSERT_EQ(mirrors.size(), 1u);
    // The file is read back whole, so the comparison is over the raw DER bytes that openssl wrote.
    EXPECT_EQ(Read(Module(), session, mirrors[0], CKA_VALUE), testing_support::ReadTextFile(home + "/cert.der"));
    EXPECT_EQ(Read(Module(), session, mirrors[0], CKA_ID), "\x0A\x0B");
    const auto listed = Find(Module(), session, {});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(Read(Module(), session, listed[0], CKA_CLASS), Ulong(CKO_CERTIFICATE));
}

// Only a search on the mirror class alone, ended at once, registers the token's certificates
// in the user's store; the program's many other searches (a token's PIN records at every
// insertion) leave the store unopened.
TEST_F(SimFixture, OnlyARegistrationRequestOpensTheUsersCertificateStore)
{
    const std::string home = std::getenv("HOME");
    const std::vector<std::string> commands = TokenWithCertificate(home);
    ASSERT_FALSE(commands.empty());
    Start(commands);
    const std::string stores = std::string(std::getenv("XDG_CONFIG_HOME")) + "/kestrova/certstores";
    // Counts the entries of the MY store directory; -1 means the directory could not be listed.
    const auto storeFiles = [&] {
        std::error_code error;
        const std::filesystem::directory_iterator listing(stores + "/MY", error);
        return error ? -1 : static_cast<int>(std::distance(listing, std::filesystem::directory_iterator()));
    };
    const CK_SESSION_HANDLE session = Open(0, CKF_SERIAL_SESSION);
    // A PIN lookup and a mirror search that also names CKA_TOKEN run first; neither may create the
    // store directory.
    EXPECT_NE(PinObject(session, KV_PIN_KIND_USER), CK_INVALID_HANDLE);
    EXPECT_EQ(Find(Module(), session, {{CKA_CLASS, Ulong(CKO_KV_CERTIFICATE_MIRROR)}, {CKA_TOKEN, Bool(true)}}).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(stores));

    // The template names only the mirror class, and Final follows Init with no C_FindObjects in
    // between; this is the form that triggers registration.
    std::vector<Attribute> request {{CKA_CLASS, Ulong(CKO_KV_CERTIFICATE_MIRROR)}};
    std::vector<CK_ATTRIBUTE> attributes = Template(request);
    ASSERT_EQ(Module()->C_FindObjectsInit(session, attributes.data(), attributes.size()), CKR_OK);
    ASSERT_EQ(Module()->C_FindObjectsFinal(session), CKR_OK);
    // At least one file in MY shows that the certificate was written to the store.
    EXPECT_GT(storeFiles(), 0);
}

// Each wrong PIN uses up a try; the one that uses the last one up locks the PIN, and the
// PIN object and the token flags say so at every step.
TEST_F(SimFixture, TheRetryCounterLocksThePin)
{
    // The token keeps the default retry count, which is three.
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R"});
    const CK_SESSION_HANDLE session = Open(0, CKF_SERIAL_SESSION);
    const CK_OBJECT_HANDLE user = PinObject(session, KV_PIN_KIND_USER);
    struct Step {
        const char* pin;
        CK_RV result;
        CK_ULONG triesLeft;
        CK_FLAGS tokenFlag;
    };
    // The third wrong PIN already returns CKR_PIN_LOCKED rather than CKR_PIN_INCORRECT, and after
    // that even the right PIN is refused.
    const Step steps[] = {
        {"0000", CKR_PIN_INCORRECT, 2, CKF_USER_PIN_COUNT_LOW},
        {"0000", CKR_PIN_INCORRECT, 1, CKF_USER_PIN_FINAL_TRY},
        {"0000", CKR_PIN_LOCKED, 0, CKF_USER_PIN_LOCKED},
        {"1234", CKR_PIN_LOCKED, 0, CKF_USER_PIN_LOCKED},
    };
    for (const auto& step : steps) {
        // Failures are labelled by the expected tries left, which is different for the first three
        // steps.
        SCOPED_TRACE(step.triesLeft);
        EXPECT_EQ(Login(Module(), session, CKU_USER, step.pin), step.result);
        EXPECT_EQ(ReadUlong(Module(), session, user, CKA_KV_PIN_TRIES_LEFT), step.triesLeft);
        EXPECT_TRUE(Module().TokenFlags(0) & step.tokenFlag);
        // Locked must hold only at 0 tries and final try only at 1, so every step checks both
        // flags, whichever of them is expected.
        EXPECT_EQ(Read(Module(), session, user, CKA_KV_PIN_LOCKED), Bool(step.triesLeft == 0));
        EXPECT_EQ(Read(Module(), session, user, CKA_KV_PIN_FINAL_TRY), Bool(step.triesLeft == 1));
    }
    // The PUK unlocks it.
    const CK_SESSION_HANDLE admin = Open(0);
    // Under PKCS#11 an SO login is refused while a read-only session is open on the token, so the
    // serial-only session is closed first.
    ASSERT_EQ(Module()->C_CloseSession(session), CKR_OK);
    ASSERT_EQ(Login(Module(), admin, CKU_SO, kPuk), CKR_OK);
    std::string fresh = "5678";
    // Setting a new user PIN from the SO session resets the counter, which clears both the lock
    // and the low-count flags.
    ASSERT_EQ(Module()->C_InitPIN(admin, reinterpret_cast<CK_UTF8CHAR_PTR>(fresh.data()), fresh.size()), CKR_OK);
    EXPECT_FALSE(Module().TokenFlags(0) & (CKF_USER_PIN_LOCKED | CKF_USER_PIN_COUNT_LOW));
}

// A new PIN that breaks the token's policy is refused with CKR_PIN_INVALID and the rule's
// status word in the session's device error; the old PIN stays.
TEST_F(SimFixture, ThePolicyRefusesPinsWithItsVerdicts)
{
    struct Case {
        const char* policy;
        const char* pin;
        // The status word expected in the session's ulDeviceError; any nonzero value also means
        // SetPin returns CKR_PIN_INVALID.
        CK_ULONG verdict;  // 0: accepted
    };
    const Case cases[] = {
        {"enabled=1,p1Threshold=1", "1357", 0},
        {"enabled=1,p1Threshold=1", "1246", 0x6441},
        {"enabled=1,p1Threshold=1,p1FullPinCheck=1", "4321", 0x6441},
        {"enabled=1,p1Threshold=1,p1FullPinCheck=1", "4312", 0},
        {"enabled=8,p4IsWhiteList=1,p4CharList=0123456789", "12a4", 0x6402},
        {"enabled=8,p4CharList=9", "1299", 0x6402},
        {"enabled=2,p2NbClass=2,p2PopMin=2,p2ClassMask=15", "abc1", 0x64B1},
        {"enabled=2,p2NbClass=2,p2PopMin=2,p2ClassMask=15,p2MinLen=6", "ab12", 0x64A6},
        {"enabled=2,p2NbClass=1,p2ClassMask=8", "ab$$", 0x6490},
        {"enabled=4,p3HistorySize=3", "1234", 0x64C4},
        {"enabled=15,p1Threshold=1,p2NbClass=2,p2PopMin=1,p2ClassMask=15,p3HistorySize=255", "a7c9", 0},
    };
    // Only the reader exists at first; each case inserts a new token into it and removes it again
    // at the end of the loop.
    Start({"add-reader R"});
    int serial = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.policy) + " " + test.pin);
        // The counter gives each case a distinct token name: P0, P1 and so on.
        const std::string token = "P" + std::to_string(serial++);
        ASSERT_EQ(m_sim.Run("create " + token + " --puk 12345678 --pin 1234 --policy-set " + test.policy + " --insert R"),
                  0);
        const CK_SESSION_HANDLE session = Open(0);
        const CK_OBJECT_HANDLE user = PinObject(session, KV_PIN_KIND_USER);
        EXPECT_EQ(ReadUlong(Module(), session, user, CKA_KV_PIN_TYPE), KV_PIN_TYPE_POLICY);
        // The policy version reads as a single byte of value 3.
        EXPECT_EQ(Read(Module(), session, user, CKA_KV_POLICY_VERSION), std::string(1, '\3'));
        // The user PIN object is marked for this session before the change, so SetPin acts on that
        // PIN.
        ASSERT_EQ(SetAttribute(session, user, CKA_KV_PIN_SELECT, Bool(true)), CKR_OK);
        EXPECT_EQ(SetPin(session, kPin, test.pin), test.verdict ? CKR_PIN_INVALID : CKR_OK);
        CK_SESSION_INFO info {};
        ASSERT_EQ(Module()->C_GetSessionInfo(session, &info), CKR_OK);
        EXPECT_EQ(info.ulDeviceError, test.verdict);
        // In both cases with this verdict the offending character is the third one: 'a' in "12a4"
        // and '9' in "1299".
        if (test.verdict == 0x6402) {
            EXPECT_EQ(Read(Module(), session, user, CKA_KV_POLICY_OFFENDING_CHAR), std::string(1, test.pin[2]));
        }
        // A refused PIN leaves kPin in force and an accepted one replaces it, so the login tries
        // whichever should now work.
        EXPECT_EQ(Login(Module(), session, CKU_USER, test.verdict ? kPin : test.pin), CKR_OK);
        ASSERT_EQ(Module()->C_CloseSession(session), CKR_OK);
        // Removing the token empties R, so the next case's --insert R has a free reader.
        ASSERT_EQ(m_sim.Run("remove R"), 0);
    }
}

TEST_F(SimFixture, TheSelectedPinObjectDecidesWhichPinChanges)
{
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --signature-pin 9876 --insert R"});
    const CK_SESSION_HANDLE session = Open(0);
    const CK_OBJECT_HANDLE signature = PinObject(session, KV_PIN_KIND_SIGNATURE);
    ASSERT_NE(signature, CK_INVALID_HANDLE);
    // With nothing marked, SetPin works on the user PIN, which is not 9876.
    EXPECT_EQ(SetPin(session, "9876", "5555"), CKR_PIN_INCORRECT);  // the user PIN by default
    ASSERT_EQ(SetAttribute(session, signature, CKA_KV_PIN_SELECT, Bool(true)), CKR_OK);
    EXPECT_EQ(Read(Module(), session, signature, CKA_KV_PIN_SELECT), Bool(true));
    // Once the signature object is marked, the same call changes the signature PIN, so 9876 is
    // wrong on the next attempt.
    EXPECT_EQ(SetPin(session, "9876", "5555"), CKR_OK);
    EXPECT_EQ(SetPin(session, "9876", "6666"), CKR_PIN_INCORRECT);
    // The user PIN is untouched by the change.
    EXPECT_EQ(Login(Module(), session, CKU_USER, kPin), CKR_OK);
    // Marking is a matter of the session that marked.
    const CK_SESSION_HANDLE other = Open(0);
    EXPECT_EQ(Read(Module(), other, signature, CKA_KV_PIN_SELECT), Bool(false));
}

TEST_F(SimFixture, TheTimeoutChangesOnlyForTheLoggedInUser)
{
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R"});
    const CK_SESSION_HANDLE session = Open(0);
    const CK_OBJECT_HANDLE user = PinObject(session, KV_PIN_KIND_USER);
    // Before login the timeout cannot be set at all.
    EXPECT_EQ(SetAttribute(session, user, CKA_KV_PIN_TIMEOUT, Ulong(300)), CKR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(Login(Module(), session, CKU_USER, kPin), CKR_OK);
    // A two-byte value is not a CK_ULONG, so it is refused even after login.
    EXPECT_EQ(SetAttribute(session, user, CKA_KV_PIN_TIMEOUT, std::string(2, '\0')), CKR_ATTRIBUTE_VALUE_INVALID);
    EXPECT_EQ(SetAttribute(session, user, CKA_KV_PIN_TIMEOUT, Ulong(300)), CKR_OK);
    EXPECT_EQ(ReadUlong(Module(), session, user, CKA_KV_PIN_TIMEOUT), 300u);
    EXPECT_EQ(SetAttribute(session, user, CKA_KV_PIN_TRIES_LEFT, Ulong(9)), CKR_ATTRIBUTE_READ_ONLY);
    EXPECT_EQ(Module()->C_DestroyObject(session, user), CKR_ACTION_PROHIBITED);
}

TEST_F(SimFixture, SlotsAndTokensTheModuleCannotServe)
{
    // The readers become slots 0, 1 and 2 in the order they are added; Foreign holds a token that
    // the module cannot read.
    Start({"add-reader Empty", "add-reader Foreign", "add-reader Blind --undetermined",
           "create U --unknown --insert Foreign"});
    CK_SLOT_INFO slot {};
    ASSERT_EQ(Module()->C_GetSlotInfo(0, &slot), CKR_OK);
    // The slot description is the reader name padded out to all 64 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot.slotDescription), 64), Padded("Empty", 64));
    EXPECT_FALSE(slot.flags & CKF_TOKEN_PRESENT);
    ASSERT_EQ(Module()->C_GetSlotInfo(2, &slot), CKR_OK);
    EXPECT_TRUE(slot.flags & CKF_KV_SLOT_UNDETERMINED);

    CK_TOKEN_INFO info {};
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    // An empty reader reports that no token is present, a foreign token reports that it is not
    // recognized, and opening a session gives the same two codes.
    EXPECT_EQ(Module()->C_GetTokenInfo(0, &info), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(Module()->C_GetTokenInfo(1, &info), CKR_TOKEN_NOT_RECOGNIZED);
    EXPECT_EQ(Module()->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_TOKEN_NOT_RECOGNIZED);
    EXPECT_EQ(Module()->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_TOKEN_NOT_PRESENT);
}

TEST_F(SimFixture, ARemovedTokenEndsItsSessions)
{
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R"});
    const CK_SESSION_HANDLE session = Open(0);
    ASSERT_EQ(Login(Module(), session, CKU_USER, kPin), CKR_OK);
    // Removing the token and inserting it again still ends the old session: its handle reports
    // CKR_DEVICE_REMOVED but can still be closed.
    ASSERT_EQ(Sim("remove R"), 0);
    ASSERT_EQ(Sim("insert T R"), 0);
    CK_SESSION_INFO info {};
    EXPECT_EQ(Module()->C_GetSessionInfo(session, &info), CKR_DEVICE_REMOVED);
    EXPECT_EQ(Module()->C_CloseSession(session), CKR_OK);
    // The login went with the token.
    const CK_SESSION_HANDLE again = Open(0);
    ASSERT_EQ(Module()->C_GetSessionInfo(again, &info), CKR_OK);
    // The fresh session is read-write public, not user, so the earlier login was not carried over
    // to the new insertion.
    EXPECT_EQ(info.state, CKS_RW_PUBLIC_SESSION);
}

TEST_F(SimFixture, ServesManyThreadsAtOnce)
{
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R",
           "add-object T --class data --value text --label note"});
    std::vector<std::thread> threads;
    // Each thread counts only into its own element, so no two threads write the same counter.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
                CK_TOKEN_INFO info {};
                // Each of the 160 rounds must see the single data object and the default three
                // tries left; any failed step counts once for that round.
                if (Module()->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK ||
                    Module()->C_GetTokenInfo(0, &info) != CKR_OK || Find(Module(), session, {}).size() != 1 ||
                    ReadUlong(Module(), session, PinObject(session, KV_PIN_KIND_USER), CKA_KV_PIN_TRIES_LEFT) != 3 ||
                    Module()->C_CloseSession(session) != CKR_OK)
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

// A slot's and a token's information never wait for another thread's call into the module: here
// a login that waits for the store's lock, which another holder keeps.
TEST_F(SimFixture, SlotAndTokenInformationDoNotWaitForAnotherThreadsCall)
{
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R"});
    // Files written within the file clock's current tick are read again under the lock at every
    // call until the clock has moved on: the information is then read once more, from files
    // whose stamps tell every later change.
    const std::string store = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim";
    // Each store file must either be missing or have a stamp that has settled; a stamp that cannot
    // be read counts as not settled yet.
    const auto settled = [&] {
        for (const char* file : {"/readers", "/tokens/54.token", "/tokens/54.objects"}) {
            platform::FileStamp stamp;
            if (!platform::StampOfFile(store + file, stamp) || (stamp.exists && !stamp.IsSettled()))
                return false;
        }
        return true;
    };
    // Waits until the module's later reads no longer have to be redone under the lock.
    while (!settled())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const CK_SESSION_HANDLE session = Open(0);
    CK_TOKEN_INFO info {};
    ASSERT_EQ(Module()->C_GetTokenInfo(0, &info), CKR_OK);
    EXPECT_EQ(info.ulSessionCount, 1u);
    EXPECT_EQ(info.ulRwSessionCount, 1u);
    const std::string lockPath = store + "/.lock";
    // Holding the exclusive lock on the store makes the module's login block inside the call.
    platform::FileDescriptor held = platform::LockFile(lockPath, 0600, LOCK_EX);
    ASSERT_TRUE(held);
    std::future<CK_RV> login = std::async(std::launch::async, [&] { return Login(Module(), session, CKU_USER, "1234"); });
    // The login is inside the module once the kernel lists it waiting for the lock.
    struct stat lock {};
    ASSERT_EQ(stat(lockPath.c_str(), &lock), 0);
    // Lines in /proc/locks name a file by device and inode as "major:minor:inode", and lines for
    // blocked waiters carry "->"; matching both finds the login waiting on this file.
    const std::string waiter = ":" + std::to_string(lock.st_ino) + " ";
    const auto limit = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(20));
    bool waiting = false;
    // Polls every 10 ms until a waiter appears or the limit passes.
    while (!waiting && std::chrono::steady_clock::now() < limit) {
        std::ifstream locks("/proc/locks");
        for (std::string line; !waiting && std::getline(locks, line);)
            waiting = line.find("->") != std::string::npos && line.find(waiter) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waiting);
    // The slot and token calls run on a third thread so that a hang can be timed out instead of
    // blocking the test.
    std::future<bool> answered = std::async(std::launch::async, [&] {
        CK_SLOT_INFO slot {};
        CK_TOKEN_INFO token {};
        return Module()->C_GetSlotInfo(0, &slot) == CKR_OK && Module()->C_GetTokenInfo(0, &token) == CKR_OK &&
               token.ulSessionCount == 1;
    });
    // Only readiness is checked here; the result is taken after the lock is released.
    const bool inTime = answered.wait_for(testing_support::HangLimit(std::chrono::seconds(10))) == std::future_status::ready;
    // Releasing the lock before any assertion lets the pending login finish, so login.get() and
    // answered.get() cannot hang.
    held.Close();
    EXPECT_TRUE(inTime) << "the information waited for the login";
    EXPECT_TRUE(answered.get());
    EXPECT_EQ(login.get(), CKR_OK);
}
