#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/CryptokiLibrary.h"
#include "core/JavaCardLibrary.h"
#include "core/TokenState.h"
#include "core/tests/SimTokens.h"
#include "sim/javacard/JavaCardSimEntries.h"
#include "sim/javacard/JavaCardSimState.h"
#include "testing/IrregularFiles.h"
#include "testing/TempRoots.h"

namespace {

// One reader (slot 0) holding a Java Card token, model IBM JCOP41 Standard.
class JavaCard : public SimReaderTest {
protected:
    void SetUp() override
    {
        SimReaderTest::SetUp();
        std::remove(simjc::CJavaCardSimState::FilePath().c_str());
        ASSERT_EQ(RunSim("create 4A43 --label Card --model 19C10400000D0000 --puk 12345678 --pin 1234 "
                         "--insert 'Reader A'"),
                  0);
    }

    static void Configure(const std::string& arguments) { ASSERT_EQ(RunSim("javacard " + arguments), 0); }

    static TokenState StateOfSlot0()
    {
        CTokenState state;
        state.RefreshFromSlot(0);
        return state.state;
    }

    static simjc::ReaderAnswers AnswersOfReaderA()
    {
        simjc::CJavaCardSimState state;
        std::string error;
        EXPECT_TRUE(simjc::CJavaCardSimState::Load(state, error)) << error;
        return state.AnswersFor("Reader A");
    }
};

struct GateCase {
    const char* table;  // "javacard version ..." arguments
    bool loaded;
    bool terminates;
    bool queries;
};

void PrintTo(const GateCase& c, std::ostream* os)
{
    *os << "version " << c.table;
}

class VersionGate : public JavaCard, public testing::WithParamInterface<GateCase> {};

TEST_P(VersionGate, DecidesWhichEntriesAreCalled)
{
    const GateCase& c = GetParam();
    Configure(std::string("version ") + c.table);
    Configure("reader 'Reader A' --recycles 1/4");
    EXPECT_EQ(GetJavaCardLibrary().IsLoaded(), c.loaded);

    unsigned char counter[2] = {};
    uint32_t size = sizeof counter;
    const uint32_t query = JcQueryCardInfo(nullptr, 0, JC_ITEM_RECYCLE_COUNTER, counter, &size);
    if (c.queries) {
        ASSERT_EQ(query, 0u);
        EXPECT_EQ(size, 2u);
        EXPECT_EQ(counter[0], 1);
        EXPECT_EQ(counter[1], 5);  // one more than the recycles allowed
    } else {
        EXPECT_EQ(query, JC_CANNOT_SERVE);
    }

    EXPECT_EQ(JcTerminateApplet(0), c.terminates ? 0u : JC_CANNOT_SERVE);
    EXPECT_EQ(StateOfSlot0(), c.terminates ? TOKEN_STATE_BLANK : TOKEN_STATE_OPERATIONAL);
    EXPECT_EQ(AnswersOfReaderA().recyclesUsed, c.terminates ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Tables, VersionGate,
                         testing::Values(GateCase{"0", false, false, false}, GateCase{"5", true, false, false},
                                         GateCase{"6", true, true, false}, GateCase{"7", true, true, false},
                                         GateCase{"8", true, true, true},
                                         // A table that says it is shorter than its version offers.
                                         GateCase{"8 9", true, false, false}, GateCase{"8 16", true, true, false}));

TEST_F(JavaCard, CardInformationItems)
{
    Configure("reader 'Reader A' --applet-version 2.1.0.7 --features 0304000000C0");
    unsigned char version[4] = {};
    uint32_t size = sizeof version;
    ASSERT_EQ(JcQueryCardInfo(nullptr, 0, JC_ITEM_APPLET_VERSION, version, &size), 0u);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(version[0], 2);
    EXPECT_EQ(version[3], 7);

    void* block = nullptr;
    size = sizeof block;
    ASSERT_EQ(JcQueryCardInfo(nullptr, 0, JC_ITEM_CARD_FEATURES, &block, &size), 0u);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(size, 6u);
    EXPECT_EQ(static_cast<unsigned char*>(block)[5], 0xC0);
    std::free(block);
}

TEST_F(JavaCard, UnknownItemsAndUnreadableSlotsAreNotPassedOn)
{
    // Were the library asked, it would answer with this code.
    Configure("reader 'Reader A' --query-result 0x6F01");
    unsigned char data[8] = {};
    uint32_t size = sizeof data;
    EXPECT_EQ(JcQueryCardInfo(nullptr, 0, 3, data, &size), JC_CANNOT_SERVE);
    EXPECT_EQ(JcQueryCardInfo(nullptr, 99, JC_ITEM_APPLET_VERSION, data, &size), JC_CANNOT_SERVE);
    EXPECT_EQ(JcTerminateApplet(99), JC_CANNOT_SERVE);
    EXPECT_EQ(JcQueryCardInfo(nullptr, 0, JC_ITEM_APPLET_VERSION, data, &size), 0x6F01u);
}

TEST_F(JavaCard, IdentifiesTheCardWithinTheBufferItOffers)
{
    const CJavaCardLibrary& library = GetJavaCardLibrary();
    CByteBuffer identification;
    ASSERT_EQ(library.IdentifyCard("Reader A", identification), 0u);
    EXPECT_EQ(identification, CByteBuffer::FromHex(CByteBuffer("19C10400000D0000")));

    Configure("reader 'Reader A' --identification 0102030405060708090A0B0C0D0E0F10");
    ASSERT_EQ(library.IdentifyCard("Reader A", identification), 0u);
    EXPECT_EQ(identification.GetSize(), JC_IDENTIFICATION_CAPACITY);

    // One byte more than the buffer holds: the library must know the buffer's size to refuse.
    Configure("reader 'Reader A' --identification 0102030405060708090A0B0C0D0E0F1011");
    identification = CByteBuffer("kept");
    EXPECT_EQ(library.IdentifyCard("Reader A", identification), simjc::SW_WRONG_LENGTH);
    EXPECT_EQ(identification, CByteBuffer("kept"));

    EXPECT_EQ(library.IdentifyCard("No Such Reader", identification), simjc::SW_NOT_FOUND);
}

TEST_F(JavaCard, ANonJavaCardTokenIsNotIdentified)
{
    ASSERT_EQ(RunSim("add-reader 'Reader B'"), 0);
    ASSERT_EQ(RunSim("create 5350 --model 23840D07030D0000 --blank --insert 'Reader B'"), 0);
    CByteBuffer identification;
    EXPECT_EQ(GetJavaCardLibrary().IdentifyCard("Reader B", identification), simjc::SW_NOT_FOUND);
}

// A locked card of another family: were the recycle counter answered, the main window would
// terminate an applet it does not have and wipe the card as if it were blank.
TEST_F(JavaCard, ANonJavaCardTokenHasNoCardInformationAndNoAppletToTerminate)
{
    ASSERT_EQ(RunSim("add-reader 'Reader B'"), 0);
    ASSERT_EQ(RunSim("create 0A01 --label Other --model 0A00000000000001 --puk 12345678 --pin 1234 "
                     "--insert 'Reader B'"),
              0);
    Configure("reader 'Reader B' --recycles 1/4 --applet-version 2.1.0.7");
    for (const uint32_t item : {JC_ITEM_APPLET_VERSION, JC_ITEM_RECYCLE_COUNTER, JC_ITEM_CARD_FEATURES}) {
        unsigned char data[8] = {};
        uint32_t size = sizeof data;
        EXPECT_EQ(JcQueryCardInfo(nullptr, 1, item, data, &size), simjc::SW_NOT_FOUND) << "item " << item;
    }
    EXPECT_EQ(JcTerminateApplet(1), simjc::SW_NOT_FOUND);
    CTokenState state;
    state.RefreshFromSlot(1);
    EXPECT_EQ(state.state, TOKEN_STATE_OPERATIONAL);

    unsigned char counter[2] = {};
    uint32_t size = sizeof counter;
    EXPECT_EQ(JcQueryCardInfo(nullptr, 0, JC_ITEM_RECYCLE_COUNTER, counter, &size), 0u);
}

TEST_F(JavaCard, RecyclesRunOut)
{
    Configure("reader 'Reader A' --recycles 3/3");
    EXPECT_EQ(JcTerminateApplet(0), simjc::SW_CONDITIONS_NOT_SATISFIED);
    EXPECT_EQ(StateOfSlot0(), TOKEN_STATE_OPERATIONAL);
}

// What stands at the settings' place but is no settings file is refused unread, at once: a
// FIFO must not stall, nor a link to /dev/zero fill, the program that loads the library.
TEST_F(JavaCard, SettingsThatAreNoRegularFileAreRefusedUnread)
{
    const std::string path = simjc::CJavaCardSimState::FilePath();
    std::vector<testing_support::IrregularFile> cases = testing_support::IrregularFiles(path);
    cases.push_back({"larger than the limit", [path] {
                         return testing_support::WriteTextFile(path, "version 8\n") &&
                                truncate(path.c_str(), static_cast<off_t>(simjc::CJavaCardSimState::kMaxFileBytes) + 1) ==
                                    0;
                     }});
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove_all(path);
        ASSERT_TRUE(test.make());
        for (const auto load : {simjc::CJavaCardSimState::Load, simjc::CJavaCardSimState::LoadCurrent}) {
            simjc::CJavaCardSimState state;
            std::string error;
            EXPECT_FALSE(load(state, error));
            EXPECT_NE(error.find(path), std::string::npos) << error;
        }
    }
    std::filesystem::remove_all(path);
}

// The library keeps what it read while the settings stay as they were; a hand edit in place,
// even one that keeps the size within the file clock's tick, is answered by the next call.
TEST_F(JavaCard, SettingsEditedInPlaceAreAnsweredAtOnce)
{
    Configure("reader 'Reader A' --query-result 0x6F01");
    const std::string path = simjc::CJavaCardSimState::FilePath();
    const std::string text = testing_support::ReadTextFile(path);
    const size_t number = text.find("28417");
    ASSERT_NE(number, std::string::npos) << text;
    for (const uint32_t result : {0x6F02u, 0x6F01u, 0x6F03u}) {
        std::string edited = text;
        edited.replace(number, 5, std::to_string(result));
        FILE* file = std::fopen(path.c_str(), "r+");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(edited.data(), 1, edited.size(), file), edited.size());
        ASSERT_EQ(std::fclose(file), 0);
        unsigned char data[8] = {};
        uint32_t size = sizeof data;
        EXPECT_EQ(JcQueryCardInfo(nullptr, 0, JC_ITEM_APPLET_VERSION, data, &size), result);
    }
}

// The settings are written as a new file: links where a writer might put its temporary file
// are never written through, and a link a person put at the settings' place stays, the file it
// leads to replaced by the settings written.
TEST_F(JavaCard, SettingsAreWrittenAsANewFile)
{
    const std::string path = simjc::CJavaCardSimState::FilePath();
    const std::string other = path + ".other";
    const std::string elsewhere = path + ".elsewhere";
    const std::string text = simjc::CJavaCardSimState().ToText();
    ASSERT_TRUE(testing_support::WriteTextFile(other, text));
    ASSERT_TRUE(testing_support::WriteTextFile(elsewhere, text));
    ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
    for (const std::string& link : {path + ".new", path + ".tmp"})
        ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0) << link;
    Configure("reader 'Reader A' --recycles 1/4");
    struct stat status {};
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(AnswersOfReaderA().recyclesUsed, 1);
    EXPECT_NE(testing_support::ReadTextFile(other), text);
    EXPECT_EQ(testing_support::ReadTextFile(elsewhere), text);
    for (const std::string& made : {path + ".new", path + ".tmp", other, elsewhere})
        std::remove(made.c_str());
}

TEST(JavaCardLibrary, AMissingLibraryIsTolerated)
{
    const CJavaCardLibrary library("nosuchjavacard.dll");
    EXPECT_FALSE(library.IsLoaded());
    CByteBuffer identification;
    EXPECT_EQ(library.IdentifyCard("Reader A", identification), JC_CANNOT_SERVE);
    EXPECT_EQ(library.TerminateApplet("Reader A"), JC_CANNOT_SERVE);
}

TEST(JavaCardLibrary, PropertyNamesAreInOrder)
{
    EXPECT_STREQ(JavaCardPropertyNames[0], "Diversification");
    EXPECT_STREQ(JavaCardPropertyNames[7], "Key set version");
    EXPECT_STREQ(JavaCardPropertyNames[12], "AppletType");
    EXPECT_STREQ(JavaCardPropertyNames[21], "AppletType9");
}

}  // namespace
