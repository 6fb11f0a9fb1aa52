// What outside damage to the store does: a file cut short, a FIFO or a device in a file's
// place, temporaries left by a killed writer. Each is reported or cleaned, never half-read
// and never waited on.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SimFixture.h"
#include "platform/FileDescriptor.h"
#include "sim/token-module/RecordFormat.h"
#include "sim/token-module/SimStore.h"
#include "sim/token-module/StoreTransaction.h"
#include "sim/token-module/StoreWatcher.h"

using namespace harness;

namespace {

// Every shorter file that ends at a line boundary: what a full disk or a broken copy leaves.
std::vector<std::string> CutsAtLineEnds(const std::string& text)
{
    std::vector<std::string> cuts;
    for (size_t end = text.find('\n'); end != std::string::npos && end + 1 < text.size(); end = text.find('\n', end + 1))
        cuts.push_back(text.substr(0, end + 1));
    return cuts;
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

}  // namespace

TEST(RecordFormat, AFileCutAtAnyLineIsRefused)
{
    sim::SimToken token;
    token.serial = "T";
    token.label = "Label";
    sim::SimPin pin;
    pin.kind = KV_PIN_KIND_USER;
    pin.lastChange = "20260101";
    token.pins = {pin, pin};
    sim::SimObject object;
    object.attributes[CKA_LABEL] = "object";
    for (const uint64_t id : {1, 2}) {
        object.id = id;
        token.objects.Put(object);
    }
    const std::string tokenText = sim::FormatToken(token);
    sim::SimToken parsedToken;
    ASSERT_TRUE(sim::ParseToken(tokenText, parsedToken));
    for (const auto& cut : CutsAtLineEnds(tokenText))
        EXPECT_FALSE(sim::ParseToken(cut, parsedToken)) << cut;

    const std::vector<sim::SimReader> readers = {{0, "Reader A", "T", 1, false, false}, {1, "Reader B", "", 0, false, true}};
    const std::string readersText = sim::FormatReaders(readers);
    std::vector<sim::SimReader> parsedReaders;
    ASSERT_TRUE(sim::ParseReaders(readersText, parsedReaders));
    ASSERT_EQ(parsedReaders.size(), 2u);
    for (const auto& cut : CutsAtLineEnds(readersText))
        EXPECT_FALSE(sim::ParseReaders(cut, parsedReaders)) << cut;
    // An empty store's readers file is whole too.
    EXPECT_TRUE(sim::ParseReaders(sim::FormatReaders({}), parsedReaders));
    EXPECT_TRUE(parsedReaders.empty());
}

// A cut at a section boundary used to read as a token without its user PIN, or a reader
// named by half its name.
TEST_F(SimFixture, CutFilesAreReportedAsDamaged)
{
    Start({"add-reader 'Reader A'", "create T --puk 12345678 --pin 1234 --insert 'Reader A'"});
    sim::CSimStore store(sim::CSimStore::DefaultFolder());
    const std::string tokenText = testing_support::ReadTextFile(store.TokenPath("T"));
    const std::string withoutUserPin = tokenText.substr(0, tokenText.rfind("[pin]"));
    ASSERT_TRUE(testing_support::WriteTextFile(store.TokenPath("T"), withoutUserPin));
    CK_TOKEN_INFO info {};
    EXPECT_EQ(Module()->C_GetTokenInfo(0, &info), CKR_DEVICE_ERROR);
    std::string output;
    EXPECT_EQ(Sim("objects T", output), 1);
    EXPECT_NE(output.find("is damaged"), std::string::npos) << output;
    EXPECT_EQ(testing_support::ReadTextFile(store.TokenPath("T")), withoutUserPin);

    const std::string readersText = testing_support::ReadTextFile(store.ReadersPath());
    const std::string halfName = readersText.substr(0, readersText.find("Reader A") + 3) + "\n";
    ASSERT_TRUE(testing_support::WriteTextFile(store.ReadersPath(), halfName));
    CK_ULONG count = 0;
    EXPECT_EQ(Module()->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_DEVICE_ERROR);
    EXPECT_EQ(Sim("list", output), 1);
    EXPECT_NE(output.find("is damaged"), std::string::npos) << output;
    EXPECT_EQ(testing_support::ReadTextFile(store.ReadersPath()), halfName);
}

// Only regular files of a sane size are read: opening a FIFO used to wait for a writer
// forever, with the module's lock held.
TEST_F(SimFixture, ATokenFileThatIsNotARegularFileIsDamagedAndNeverWaitedOn)
{
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R"});
    sim::CSimStore store(sim::CSimStore::DefaultFolder());
    const std::string path = store.TokenPath("T");
    const std::vector<std::pair<std::string, std::function<bool()>>> replacements = {
        {"a FIFO", [&] { return mkfifo(path.c_str(), 0600) == 0; }},
        {"a device", [&] { return symlink("/dev/zero", path.c_str()) == 0; }},
        {"a folder", [&] { return mkdir(path.c_str(), 0700) == 0; }},
        {"a huge file", [&] { return testing_support::WriteTextFile(path, "") && truncate(path.c_str(), 64 << 20) == 0; }},
    };
    for (const auto& [what, replace] : replacements) {
        ASSERT_EQ(std::system(("rm -rf '" + path + "'").c_str()), 0);
        ASSERT_TRUE(replace()) << what;
        CK_TOKEN_INFO info {};
        EXPECT_EQ(Module()->C_GetTokenInfo(0, &info), CKR_DEVICE_ERROR) << what;
        std::string output;
        EXPECT_EQ(Sim("objects T", output), 1) << what;
        EXPECT_NE(output.find("is damaged"), std::string::npos) << what << ": " << output;
    }
}

TEST(SimStore, StaleTemporariesGoWhenTheStoreIsOpenedAndNoWriterIsAtWork)
{
    const std::string folder = sim::CSimStore::DefaultFolder();
    ASSERT_EQ(sim::CSimStore(folder).Change([](sim::CStoreTransaction& transaction) {
        sim::SimToken token;
        token.serial = "T";
        transaction.AddToken(token);
    }),
              sim::StoreStatus::Ok);
    const std::string tokenPath = sim::CSimStore(folder).TokenPath("T");
    const std::vector<std::string> stale = {tokenPath + ".a1B2c3", folder + "/readers.Zz09yX", folder + "/script.Q1w2E3"};
    const std::vector<std::string> kept = {tokenPath, folder + "/notes.txt", folder + "/readers.toolong1",
                                           folder + "/tokens/54.other.abcdef"};
    for (const auto& path : stale)
        ASSERT_TRUE(testing_support::WriteTextFile(path, "half written"));
    for (const auto& path : {kept[1], kept[2], kept[3]})
        ASSERT_TRUE(testing_support::WriteTextFile(path, "mine"));

    {
        // A writer at work holds the lock: its temporary is not stale.
        const platform::FileDescriptor writer = platform::LockFile(folder + "/.lock", 0600, LOCK_EX);
        ASSERT_TRUE(writer);
        sim::CSimStore opened(folder);
        for (const auto& path : stale)
            EXPECT_TRUE(Exists(path)) << path;
    }
    sim::CSimStore opened(folder);
    for (const auto& path : stale)
        EXPECT_FALSE(Exists(path)) << path;
    for (const auto& path : kept)
        EXPECT_TRUE(Exists(path)) << path;
    sim::SimToken token;
    EXPECT_EQ(opened.LoadToken("T", token), sim::StoreStatus::Ok);
}

// Every use of the store opens its lock file, and every change writes temporaries: none of
// that may wake a process waiting for slot events. The watcher's notices tell, without a wait.
TEST_F(SimFixture, OnlyAChangeOfTheReadersWakesTheWatcher)
{
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R", "create U --puk 12345678"});
    sim::CStoreWatcher watcher(sim::CSimStore::DefaultFolder());
    ASSERT_FALSE(watcher.HasNotice());
    const CK_SESSION_HANDLE session = Open(0);
    ASSERT_EQ(Login(Module(), session, CKU_USER, kPin), CKR_OK);
    std::vector<Attribute> attributes = {{CKA_CLASS, Ulong(CKO_DATA)}, {CKA_TOKEN, Bool(true)}, {CKA_VALUE, "v"}};
    auto created = Template(attributes);
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    ASSERT_EQ(Module()->C_CreateObject(session, created.data(), created.size(), &object), CKR_OK);
    for (const char* command : {"list", "objects T", "add-object U --class data --value w"})
        ASSERT_EQ(Sim(command), 0) << command;
    CK_SLOT_ID slot = 0;
    EXPECT_EQ(Module()->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_NO_EVENT);
    EXPECT_FALSE(watcher.HasNotice());

    ASSERT_EQ(Sim("remove R"), 0);
    EXPECT_TRUE(watcher.HasNotice());
    EXPECT_EQ(Module()->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_OK);
}
