/*
 * Tests the Terminal Settings dialog and the main-window command that opens it. The dialog shows
 * each reader as a check box and stores the unchecked ones as a semicolon-separated DisableReaders
 * string under the product key of the machine hive. Every test starts with the simulated readers
 * B, A and C. The dialog shows them sorted, and stored names that match no reader appear as extra
 * unchecked boxes. StoredValue reads the string back through the platform registry calls, and
 * PressOk drives the modal dialog through OK. A derived fixture starts the whole application to
 * check what follows OK: a restart notice, or an error box when the write is refused.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <wx/checkbox.h>
#include <wx/stattext.h>

#include "core/CryptokiLibrary.h"
#include "integration/ReaderAndTaskCommands.h"
#include "integration/TerminalSettingsDialog.h"
#include "platform/SaveTarget.h"
#include "shell/DialogTitleRoom.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MessageDialog.h"
#include "shell/tests/AppUnderTest.h"
#include "shell/tests/HeldStore.h"

using namespace testing_support;
using namespace app_test;

namespace {

// A section header for the seeded hive text; each seed appends its DisableReaders line beneath it.
const std::string kProduct = "[" + PRODUCT_KEY_32 + "]\n";

struct Box {
    wxString label;
    bool checked;
    bool operator==(const Box& other) const { return label == other.label && checked == other.checked; }
};

std::ostream& operator<<(std::ostream& out, const Box& box)
{
    return out << '"' << box.label << (box.checked ? "\" on" : "\" off");
}

std::vector<Box> Boxes(wxWindow& dialog)
{
    std::vector<Box> boxes;
    for (wxCheckBox* box : FindControls<wxCheckBox>(&dialog))
        boxes.push_back({box->GetLabelText(), box->GetValue()});
    return boxes;
}

// Unchecks every box with that exact label. wxCheckBox::SetValue sends no event, so the dialog
// sees the change only when it reads the boxes on OK.
void Uncheck(wxWindow& dialog, const wxString& label)
{
    for (wxCheckBox* box : FindControls<wxCheckBox>(&dialog))
        if (box->GetLabelText() == label)
            box->SetValue(false);
}

// The stored value as the machine hive holds it; "(none)" when it is missing.
std::string StoredValue()
{
    platform::RegHandle key = nullptr;
    // Any failure to open the key or read the value gives "(none)", which keeps a missing value
    // apart from a stored empty list "".
    if (platform::RegistryOpenKey(platform::kRegistryMachineRoot, L"SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0",
                                  registry_test::kRead, &key) != 0)
        return "(none)";
    uint32_t size = 0;
    // The query uses a fixed buffer of 1024 bytes. Size goes in as the capacity and comes back as
    // the byte count actually read.
    std::vector<uint8_t> bytes(1024);
    size = static_cast<uint32_t>(bytes.size());
    const uint32_t rc = platform::RegistryQueryValue(key, L"DisableReaders", nullptr, bytes.data(), &size);
    platform::RegistryCloseKey(key);
    if (rc != 0)
        return "(none)";
    bytes.resize(size);
    // The value is stored as UTF-16LE; it is widened, then turned into UTF-8 for comparison.
    std::string text = platform::Utf8FromWide(platform::WideFromUtf16Le(bytes.data(), bytes.size()));
    EXPECT_FALSE(text.empty()) << "the value keeps its terminating NUL";
    // Dropping the terminator makes an empty stored list compare equal to "".
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

class TerminalSettingsTest : public GuiTest {
protected:
    void SetUp() override
    {
        // The readers are added out of order so that the tests can see the dialog sort them.
        for (const char* reader : {"B", "A", "C"})
            Sim(std::string("add-reader ") + reader);
    }

    // Opens the dialog, lets the script change it, presses OK; returns the end code.
    static int PressOk(const std::function<void(CTerminalSettingsDialog&)>& change)
    {
        CTerminalSettingsDialog dialog(nullptr);
        // The script runs inside the modal loop, before OK is clicked.
        return RunModal(dialog, [&] {
            change(dialog);
            Click(FindControl<wxButton>(&dialog, wxID_OK));
        });
    }
};

TEST_F(TerminalSettingsTest, WithoutAValueEveryReaderIsUsedAndOkStoresAnEmptyList)
{
    CTerminalSettingsDialog dialog(nullptr);
    EXPECT_EQ(dialog.GetTitle(), "Terminal Settings");
    EXPECT_EQ(Boxes(dialog), (std::vector<Box>{{"A", true}, {"B", true}, {"C", true}}));
    // The boxes are named "check" with an index, and index 2 is C, so the indexes follow the
    // sorted order.
    EXPECT_EQ(FindControlByName<wxCheckBox>(&dialog, "check", 2)->GetLabelText(), "C");
    EXPECT_EQ(RunModal(dialog, [&] { Click(FindControl<wxButton>(&dialog, wxID_OK)); }), wxID_OK);
    // OK writes the value even when nothing is unchecked, so the result is "" rather than
    // "(none)".
    EXPECT_EQ(StoredValue(), "");
}

// The module's slot list waits for a store another process holds: the window answers meanwhile.
TEST_F(TerminalSettingsTest, TheReadersAreListedWhileAnotherProcessHoldsTheStoreWithTheWindowAnswering)
{
    // The library is loaded before the store is held. Reader D, added afterwards, must still
    // appear in the list read while the store is held.
    GetCryptokiLibrary();
    Sim("add-reader D");
    HeldStore held;
    ASSERT_TRUE(held.Hold(HeldStore::kReadersAndTokens));
    CTerminalSettingsDialog dialog(nullptr);
    EXPECT_EQ(Boxes(dialog), (std::vector<Box>{{"A", true}, {"B", true}, {"C", true}, {"D", true}}));
    EXPECT_TRUE(held.AnsweredBehindTheBox());
}

struct ListCase {
    const char* stored;
    std::vector<Box> shown;
};

TEST_F(TerminalSettingsTest, TheStoredListDecidesWhatIsShownUnchecked)
{
    // "Gone" matches no reader and is shown unchecked after C. "A;;B" yields an empty-labelled
    // box, sorted first. A trailing semicolon adds no empty entry. Names are compared by case, so
    // "a" is not "A".
    const ListCase cases[] = {
        {"Gone", {{"A", true}, {"B", true}, {"C", true}, {"Gone", false}}},
        {"B", {{"A", true}, {"B", false}, {"C", true}}},
        {"A;;B", {{"", false}, {"A", false}, {"B", false}, {"C", true}}},
        {"A;B;", {{"A", false}, {"B", false}, {"C", true}}},
        {"a", {{"A", true}, {"B", true}, {"C", true}, {"a", false}}},
    };
    for (const ListCase& test : cases) {
        SeedMachineHive(kProduct + "\"DisableReaders\"=\"" + test.stored + "\"\n");
        CTerminalSettingsDialog dialog(nullptr);
        EXPECT_EQ(Boxes(dialog), test.shown) << test.stored;
    }
}

struct SaveCase {
    const char* stored;
    std::vector<const char*> unchecked;
    const char* written;
};

TEST_F(TerminalSettingsTest, OkStoresTheUncheckedReadersInListOrder)
{
    // The written list follows the box order, not the order of clicks: unchecking B then A gives
    // "A;B". "Gone" stays and sorts after C. The empty entry of "A;;B" is rewritten first, giving
    // ";A;B".
    const SaveCase cases[] = {
        {"", {"B", "A"}, "A;B"},
        {"Gone", {"C"}, "C;Gone"},
        {"A;;B", {}, ";A;B"},
    };
    for (const SaveCase& test : cases) {
        SeedMachineHive(kProduct + "\"DisableReaders\"=\"" + test.stored + "\"\n");
        EXPECT_EQ(PressOk([&](CTerminalSettingsDialog& dialog) {
                      for (const char* label : test.unchecked)
                          Uncheck(dialog, label);
                  }),
                  wxID_OK);
        EXPECT_EQ(StoredValue(), test.written) << test.stored;
    }
}

TEST_F(TerminalSettingsTest, CancelLeavesTheListAlone)
{
    SeedMachineHive(kProduct + "\"DisableReaders\"=\"B\"\n");
    CTerminalSettingsDialog dialog(nullptr);
    // Cancel stores nothing, even after a box was unchecked.
    EXPECT_EQ(RunModal(dialog,
                       [&] {
                           Uncheck(dialog, "A");
                           Click(FindControl<wxButton>(&dialog, wxID_CANCEL));
                       }),
              wxID_CANCEL);
    EXPECT_EQ(StoredValue(), "B");
}

TEST_F(TerminalSettingsTest, AReaderNameWithTheSeparatorIsRefused)
{
    // The quotes keep the semicolon inside one reader name, and a semicolon cannot be stored in
    // the list. OK is refused with an error box, and since nothing was seeded the value stays
    // absent.
    Sim("add-reader 'X;Y'");
    CTerminalSettingsDialog dialog(nullptr);
    EXPECT_EQ(RunModal(dialog,
                       [&] {
                           Uncheck(dialog, "X;Y");
                           const ExpectDialog<CMessageDialog> refusal([](CMessageDialog& box) {
                               EXPECT_EQ(box.GetTitle(), "Error");
                               return wxID_OK;
                           });
                           wxTEST_DIALOG(Click(FindControl<wxButton>(&dialog, wxID_OK)), refusal);
                           EXPECT_TRUE(dialog.IsModal()) << "the dialog stays open";
                           Click(FindControl<wxButton>(&dialog, wxID_CANCEL));
                       }),
              wxID_CANCEL);
    EXPECT_EQ(StoredValue(), "(none)");
}

TEST_F(TerminalSettingsTest, WithoutTheSlotListOkStoresNothing)
{
    SeedMachineHive(kProduct + "\"DisableReaders\"=\"A;B\"\n");
    // Finalizing the module leaves the dialog with no slot list. OK then ends the dialog with
    // Cancel and keeps the stored "A;B".
    GetCryptokiLibrary()->GetFunctionList()->C_Finalize(nullptr);
    EXPECT_EQ(PressOk([](CTerminalSettingsDialog& dialog) { EXPECT_FALSE(dialog.HasReaderList()); }), wxID_CANCEL);
    EXPECT_EQ(StoredValue(), "A;B");
}

// The command of the main window: the restart notice follows a stored selection only.
class TerminalSettingsCommandTest : public TerminalSettingsTest {
protected:
    // The command registry is cleared and refilled before OnInit. Each test begins with the main
    // window ready.
    void SetUp() override
    {
        TerminalSettingsTest::SetUp();
        CFeatureRegistry::Instance().Clear();
        RegisterReaderAndTaskCommands(CFeatureRegistry::Instance());
        ASSERT_TRUE(app->OnInit());
        ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetMainWindow()->IsReady(); }));
    }

    void TearDown() override
    {
        CloseAndExit(app);
        CFeatureRegistry::Instance().Clear();
    }

    // The ASSERT returns from this void method early if the command is not registered.
    void RunCommand()
    {
        const MainWindowCommand* command = CFeatureRegistry::Instance().FindCommand(ID_CMD_TERMINAL_SETTINGS);
        ASSERT_NE(command, nullptr);
        (*command)(*app->GetMainWindow());
    }

    TrevaloUnderTest app;
};

TEST_F(TerminalSettingsCommandTest, AStoredSelectionAsksForARestart)
{
    const DriveDialog<CTerminalSettingsDialog> settings([](CTerminalSettingsDialog& dialog) {
        // Its few short reader names leave the box narrower than its title would need.
        EXPECT_GE(dialog.GetSize().GetWidth(), CDialogTitleRoom::TitleBarWidth(dialog));
        Uncheck(dialog, "C");
        Click(FindControl<wxButton>(&dialog, wxID_OK));
    });
    const ExpectDialog<CMessageDialog> notice([this](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), "Reader Selection Saved");
        const std::vector<wxString> labels = Labels(&box);
        EXPECT_TRUE(!labels.empty() && labels.front().Contains("when it is next started"));
        // The program goes by the name its window shows.
        EXPECT_TRUE(!labels.empty() && labels.front().Contains("(for " + app->GetMainWindow()->GetTitle() + ":"))
            << (labels.empty() ? wxString() : labels.front());
        // The notice comes before the command returns, and the main window is not ready until it
        // does.
        EXPECT_FALSE(app->GetMainWindow()->IsReady()) << "the command has not ended while its notice is shown";
        return wxID_OK;
    });
    wxTEST_DIALOG(RunCommand(), settings, notice);
    // Only C was unchecked, so C alone is stored.
    EXPECT_EQ(StoredValue(), "C");
    EXPECT_TRUE(app->GetMainWindow()->IsReady());
}

TEST_F(TerminalSettingsCommandTest, AFailedWriteIsReportedWithoutTheRestartNotice)
{
    SeedMachineHive(kProduct + "\"DisableReaders\"=\"B\"\n");
    // With the hive read-only, wxTEST_DIALOG expects the settings dialog and then an error box,
    // with no restart notice between them.
    ASSERT_EQ(chmod(registry_test::MachineHiveFile().c_str(), 0444), 0);
    const DriveDialog<CTerminalSettingsDialog> settings([](CTerminalSettingsDialog& dialog) {
        Uncheck(dialog, "C");
        Click(FindControl<wxButton>(&dialog, wxID_OK));
    });
    const ExpectDialog<CMessageDialog> error([](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), "Error");
        const wxString text = UnwrappedText(*FindControls<wxStaticText>(&box).front());
        EXPECT_NE(text.Find("HKLM.reg: read-only"), wxNOT_FOUND) << "the real reason: " << text;
        return wxID_OK;
    });
    wxTEST_DIALOG(RunCommand(), settings, error);
    EXPECT_EQ(StoredValue(), "B");
}

// A hive with a second name is refused with the whole reason, which wraps in a box of the width
// of a line of prose instead of running across the screen.
TEST_F(TerminalSettingsCommandTest, TheWholeReasonOfARefusalIsShownInABoxOfNormalWidth)
{
    SeedMachineHive(kProduct + "\"DisableReaders\"=\"B\"\n");
    const std::string hive = registry_test::MachineHiveFile();
    // A hard link gives the hive a second name, which makes the save refuse with the HardLinked
    // reason.
    ASSERT_EQ(link(hive.c_str(), (hive + ".second").c_str()), 0);
    const DriveDialog<CTerminalSettingsDialog> settings([](CTerminalSettingsDialog& dialog) {
        Uncheck(dialog, "C");
        Click(FindControl<wxButton>(&dialog, wxID_OK));
    });
    const ExpectDialog<CMessageDialog> error([](CMessageDialog& box) {
        const wxStaticText& label = *FindControls<wxStaticText>(&box).front();
        EXPECT_NE(UnwrappedText(label).Find(platform::SaveRefusalText(platform::SaveRefusal::HardLinked)), wxNOT_FOUND)
            << label.GetLabelText();
        // The box is no wider than 100 average characters, and the label is at least its best
        // width, so the reason wraps instead of being cut.
        EXPECT_LE(box.GetSize().GetWidth(), 100 * label.GetCharWidth());
        EXPECT_GE(label.GetSize().GetWidth(), label.GetBestSize().GetWidth()) << "no line is cut";
        return wxID_OK;
    });
    wxTEST_DIALOG(RunCommand(), settings, error);
    EXPECT_EQ(StoredValue(), "B");
    // The test removes the link it made.
    EXPECT_EQ(unlink((hive + ".second").c_str()), 0);
}

}  // namespace
