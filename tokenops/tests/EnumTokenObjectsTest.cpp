// The object search worker on the simulated module and on SoftHSM2, checked against
// pkcs11-tool's own listing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <wx/timer.h>

#include "core/CryptokiLibrary.h"
#include "core/TokenSession.h"
#include "shell/EventLoopWait.h"
#include "testing/StoreLockHolder.h"
#include "testing/TimeLimits.h"
#include "testing/SoftHsmModule.h"
#include "tokenops/EnumTokenObjectsThread.h"
#include "tokenops/tests/TokenObjectsTesting.h"

using namespace token_objects_test;

namespace {

// The result of one search with the records it gathered; the result starts as an error value until
// the search sets it.
struct Listing {
    CK_RV result = CKR_GENERAL_ERROR;
    std::vector<TokenObjectRecord> records;
};

Listing Search(CK_SESSION_HANDLE session, bool privateObjects)
{
    Listing listing;
    listing.result = SearchTokenObjects(session, privateObjects, listing.records);
    return listing;
}

// Labels go into a multiset of UTF-8 strings, so comparisons ignore record order but still count
// duplicate labels.
std::multiset<std::string> Labels(const std::vector<TokenObjectRecord>& records)
{
    std::multiset<std::string> labels;
    for (const TokenObjectRecord& record : records)
        labels.insert(record.label.utf8_string());
    return labels;
}

CK_RV LogIn(CK_SESSION_HANDLE session, const std::string& pin)
{
    // The PIN is copied into a writable string because C_Login takes a non-const byte pointer.
    std::string bytes = pin;
    return GetCryptokiLibrary()->GetFunctionList()->C_Login(session, CKU_USER,
                                                            reinterpret_cast<CK_UTF8CHAR_PTR>(bytes.data()),
                                                            static_cast<CK_ULONG>(bytes.size()));
}

class SimObjectSearch : public SimReaderTest {
protected:
    void SetUp() override
    {
        SimReaderTest::SetUp();
        // Each test here starts with one simulated token in reader A with user PIN 1234 and PUK
        // 12345678.
        ASSERT_EQ(RunSim("create 0001 --label Objects --puk 12345678 --pin 1234 --insert 'Reader A'"), 0);
    }

    // Adds a data object through the simulator; a private object also needs the user PIN.
    static void AddData(const std::string& label, bool isPrivate)
    {
        ASSERT_EQ(RunSim("add-object 0001 --class data --value v --label '" + label + "'" +
                         (isPrivate ? " --private --pin 1234" : "")),
                  0);
    }
};

TEST_F(SimObjectSearch, AnEmptyTokenListsNothingAndSaysSo)
{
    CTokenSession session(GetCryptokiLibrary()->GetFunctionList(), 0);
    // Without a login, both the public and the private search on this token return CKR_OK and no
    // records.
    for (const bool privateObjects : {false, true}) {
        const Listing listing = Search(session.GetHandle(), privateObjects);
        EXPECT_EQ(listing.result, static_cast<CK_RV>(CKR_OK));
        EXPECT_TRUE(listing.records.empty());
    }
}

TEST_F(SimObjectSearch, PublicThenPrivateObjectsAsPkcs11ToolListsThem)
{
    AddData("Public one", false);
    AddData("Public two", false);
    AddData("Private one", true);
    CTokenSession session(GetCryptokiLibrary()->GetFunctionList(), 0, CKF_SERIAL_SESSION | CKF_RW_SESSION);
    const Listing publicListing = Search(session.GetHandle(), false);
    ASSERT_EQ(publicListing.result, static_cast<CK_RV>(CKR_OK));
    // The public search must list the same labels that pkcs11-tool lists without a login.
    EXPECT_EQ(Labels(publicListing.records), ToolLabels(SimModulePath()));
    for (const TokenObjectRecord& record : publicListing.records) {
        EXPECT_EQ(record.kind, KIND_DATA);
        EXPECT_FALSE(record.isPrivate);
    }

    // Logging in on the same session is what makes the private object visible to the second
    // search.
    ASSERT_EQ(LogIn(session.GetHandle(), "1234"), static_cast<CK_RV>(CKR_OK));
    const Listing privateListing = Search(session.GetHandle(), true);
    ASSERT_EQ(privateListing.result, static_cast<CK_RV>(CKR_OK));
    // The private search returns only the private object, not the public ones again.
    ASSERT_EQ(privateListing.records.size(), 1u);
    EXPECT_EQ(privateListing.records[0].label, "Private one");
    EXPECT_TRUE(privateListing.records[0].isPrivate);
    // Public and private labels together must equal pkcs11-tool's listing after a login.
    std::multiset<std::string> all = Labels(publicListing.records);
    all.insert("Private one");
    EXPECT_EQ(all, ToolLabels(SimModulePath(), "--login --pin 1234"));
}

TEST_F(SimObjectSearch, LabelsAndClassesAsTheTokenHoldsThem)
{
    // Each case gives the class and raw label bytes stored on the token, the kind the search must
    // report, and the text the list must show.
    const struct {
        CK_OBJECT_CLASS objectClass;
        std::string label;
        TokenObjectKind kind;
        wxString shown;
    } cases[] = {
        {CKO_DATA, "\xE9", KIND_DATA, wxString::FromUTF8("\xC3\xA9")},
        {CKO_CERTIFICATE, "\xC3\x9C" "bersicht", KIND_CERTIFICATE, wxString::FromUTF8("\xC3\x9C" "bersicht")},
        {CKO_PUBLIC_KEY, "", KIND_PUBLIC_KEY, "unspecified"},
        {CKO_SECRET_KEY, "secret", KIND_SECRET_KEY, "secret"},
        {0x12345, "odd class", KIND_OTHER, "odd class"},
    };
    // Records are compared by index, so the search must return the objects in the order they were
    // appended.
    unsigned long id = 1000;
    for (const auto& object : cases)
        ASSERT_TRUE(AppendSimObject(id++, object.objectClass, object.label));
    CTokenSession session(GetCryptokiLibrary()->GetFunctionList(), 0);
    const Listing listing = Search(session.GetHandle(), false);
    ASSERT_EQ(listing.result, static_cast<CK_RV>(CKR_OK));
    // An invalid UTF-8 label must come back through the ISO 8859-1 fallback, a valid one
    // unchanged, an empty one as "unspecified", and an unknown class as KIND_OTHER.
    ASSERT_EQ(listing.records.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(listing.records[i].kind, cases[i].kind) << i;
        EXPECT_EQ(listing.records[i].label, cases[i].shown) << i;
    }
}

TEST_F(SimObjectSearch, AFailureIsReportedKeepsWhatCameBeforeAndLeavesTheSessionUsable)
{
    AddData("First", false);
    AddData("Second", false);
    // One byte more than the list reads: the module refuses the third object's label.
    ASSERT_TRUE(AppendSimObject(1000, CKO_DATA, std::string(40961, 'x')));
    CTokenSession session(GetCryptokiLibrary()->GetFunctionList(), 0);
    // The search runs twice on one session. Getting the same result and records the second time
    // shows the failed search did not leave the session unusable.
    for (int search = 0; search < 2; ++search) {
        const Listing listing = Search(session.GetHandle(), false);
        // The module's CKR_BUFFER_TOO_SMALL for the third label becomes the search's result, and
        // the records read before it are kept.
        EXPECT_EQ(listing.result, static_cast<CK_RV>(CKR_BUFFER_TOO_SMALL)) << search;
        EXPECT_EQ(Labels(listing.records), (std::multiset<std::string> {"First", "Second"})) << search;
    }
}

// A shut-down ends the GUI thread's wait on a listing whose worker waits inside the module for a
// store another process holds: the wait returns at once, with nothing, while the store is still
// held, and the worker ends by itself once the store is free.
TEST_F(SimObjectSearch, AShutDownEndsTheWaitWithoutWaitingForTheModule)
{
    AddData("Public one", false);
    CTokenSession session(GetCryptokiLibrary()->GetFunctionList(), 0);
    // Holds the simulator's store lock from outside, released at the latest when the given limit
    // runs out.
    testing_support::StoreLockHolder holder(testing_support::HangLimit(std::chrono::seconds(20)));
    ASSERT_TRUE(holder.Held());
    // A changed readers' file: the next call on the session reads the store again, under its lock.
    const std::string readers = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim/readers";
    // Null times set the file's access and modification times to now.
    ASSERT_EQ(utimensat(AT_FDCWD, readers.c_str(), nullptr, 0), 0);
    wxTimer shutDown;
    // After 50 ms the timer ends the innermost event-loop wait, as a shut-down does.
    shutDown.Bind(wxEVT_TIMER, [](wxTimerEvent&) { EndInnermostWait(); });
    shutDown.Start(50);
    std::vector<TokenObjectRecord> records;
    // While the module call waits for the store, this thread waits in an event loop; the timer
    // ends that wait, so the call returns no result.
    const std::optional<CK_RV> rv = SearchTokenObjectsInEventLoop(session.GetHandle(), false, records);
    shutDown.Stop();
    EXPECT_FALSE(rv.has_value());
    EXPECT_TRUE(holder.Held()) << "the wait waited for the store";
    EXPECT_TRUE(records.empty());
    // The module call is still blocked on the store at this point.
    EXPECT_TRUE(ModuleCallsStillRunning());
    holder.Release();
    // Once the store is released, the module call must finish by itself within the limit; it is
    // polled every 10 ms.
    const auto end = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(20));
    while (ModuleCallsStillRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(ModuleCallsStillRunning());
}

class SoftHsmObjectSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test is skipped rather than failed where SoftHSM2 is missing; otherwise it becomes
        // the token module.
        if (!testing_support::UseSoftHsmAsTokenModule("Objects"))
            GTEST_SKIP() << "SoftHSM2 is not installed";
    }

    static void WriteObject(const std::string& label, bool isPrivate)
    {
        // The value goes through a file in HOME, which pkcs11-tool writes to the token as a data
        // object after logging in with PIN 1234.
        const std::string file = std::string(std::getenv("HOME")) + "/value.bin";
        testing_support::WriteTextFile(file, "value of " + label);
        ASSERT_EQ(testing_support::RunCommand("pkcs11-tool --module " + std::string(testing_support::kSoftHsmLibrary) +
                                              " --login --pin 1234 --write-object " + file +
                                              " --type data --label '" + label + "'" +
                                              (isPrivate ? " --private" : "") + " >/dev/null 2>&1"),
                  0);
    }
};

TEST_F(SoftHsmObjectSearch, PublicThenPrivateObjectsAsPkcs11ToolListsThem)
{
    WriteObject("Public data", false);
    WriteObject("Private data", true);
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    // Up to eight slots holding a token are requested, and the test uses the first one.
    CK_SLOT_ID slots[8];
    CK_ULONG count = 8;
    ASSERT_EQ(functions->C_GetSlotList(CK_TRUE, slots, &count), static_cast<CK_RV>(CKR_OK));
    CTokenSession session(functions, slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION);
    const Listing publicListing = Search(session.GetHandle(), false);
    ASSERT_EQ(publicListing.result, static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(Labels(publicListing.records), ToolLabels(testing_support::kSoftHsmLibrary));
    ASSERT_EQ(LogIn(session.GetHandle(), "1234"), static_cast<CK_RV>(CKR_OK));
    const Listing privateListing = Search(session.GetHandle(), true);
    ASSERT_EQ(privateListing.result, static_cast<CK_RV>(CKR_OK));
    // After the login, the private search must give exactly the private object.
    EXPECT_EQ(Labels(privateListing.records), (std::multiset<std::string> {"Private data"}));
    std::multiset<std::string> all = Labels(publicListing.records);
    all.insert("Private data");
    EXPECT_EQ(all, ToolLabels(testing_support::kSoftHsmLibrary, "--login --pin 1234"));
}

}  // namespace
