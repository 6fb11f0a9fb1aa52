/*
 * Drives the add-task wizard the way a user would, one page at a time. Each test first builds a
 * handler for every page or message box it expects, in the order they should appear. wxTEST_DIALOG
 * then runs the wizard and fails the test if the modal dialogs come in any other order or one is
 * left unshown. Afterwards most tests read the machine hive's text file to see what was stored.
 * The fixture puts one empty simulated reader in place before each test and removes the simulator
 * state and both registry folders after it. Start has to run before Run, because the wizard needs
 * the main window and its token monitor.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include <sys/stat.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "integration/AddTaskWizard.h"
#include "integration/AddTaskWzd1.h"
#include "integration/AddTaskWzd2.h"
#include "integration/AddTaskWzd3a.h"
#include "integration/AddTaskWzd3b.h"
#include "integration/AddTaskWzd4.h"
#include "integration/AddTaskWzd5.h"
#include "integration/AddTaskWzd6a.h"
#include "integration/AddTaskWzd6b.h"
#include "integration/TaskRegistry.h"
#include "shell/MessageDialog.h"
#include "shell/tests/AppUnderTest.h"
#include "shell/tests/HeldStore.h"
#include "testing/Readability.h"
#include "testing/RegistryFixture.h"
#include "testing/StoreLockHolder.h"
#include "testing/TestCopy.h"

using namespace testing_support;
using namespace app_test;

namespace {

// The tasks key in the machine hive; tests that seed the hive write their sections below it, so
// the wizard meets an existing task or an existing All cards key.
const std::string kTasks = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Tasks";

void Forward(wxDialog& page)
{
    Click(FindControl<wxButton>(&page, ID_WIZARD_FORWARD));
}

void Back(wxDialog& page)
{
    Click(FindControl<wxButton>(&page, ID_WIZARD_BACK));
}

// Whether the page accepts what it holds now; the pages keep this button disabled until their
// input is complete.
bool ForwardEnabled(wxDialog& page)
{
    return FindControl<wxButton>(&page, ID_WIZARD_FORWARD)->IsEnabled();
}

// What the user's click on a radio button, a check box or a drop-down entry makes the control send.
template <class T>
void UserChanges(T* control, wxEventType type, int value)
{
    // wxWidgets sends no command event when SetValue or SetSelection is called from code, so the
    // event the real control would send is built here by hand; the control's id lets the page's
    // handlers find it.
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    // The new state as the control reports it: 1 for a checked box or chosen radio button, 0 for
    // cleared, or the index of the chosen entry.
    event.SetInt(value);
    // Going through the control's own handler lets the event travel up to the page, as a real
    // click's event does.
    control->GetEventHandler()->ProcessEvent(event);
}

void ChooseRadio(wxDialog& page, int id)
{
    auto* button = FindControl<wxRadioButton>(&page, id);
    // The value is set first, so the page's handler reads the new state when the event arrives.
    button->SetValue(true);
    UserChanges(button, wxEVT_RADIOBUTTON, 1);
}

void Type(wxDialog& page, size_t field, const wxString& text)
{
    // field is the index in the order FindControls returns the text controls; wxTextCtrl::SetValue
    // sends a text event, so the page updates its Forward button just as it does for typing.
    FindControls<wxTextCtrl>(&page)[field]->SetValue(text);
}

class AddTaskWizardTest : public GuiTest {
protected:
    // The reader starts with no token in it; tests that need one create it themselves before
    // Start.
    void SetUp() override { Sim("add-reader 'Reader A'"); }
    // Each test leaves the readers, tokens and hives as it found them: none.
    void TearDown() override
    {
        Sim("clear");
        // Errors are ignored so that a test which never wrote a hive still tears down without
        // failing.
        std::error_code ignored;
        for (const std::string& root : {platform::MachineRoot(), platform::UserRoot()})
            std::filesystem::remove_all(root + "/registry", ignored);
    }

    void Start()
    {
        ASSERT_TRUE(app->OnInit());
        // The wizard is built on the main window, so the test waits until that window reports that
        // it is ready.
        ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetMainWindow()->IsReady(); }));
    }

    bool Run()
    {
        CAddTaskWizard wizard(app->GetMainWindow(), app->GetTokenMonitor());
        // True when the user finishes the wizard, false when it is cancelled, as the tests below
        // expect.
        return wizard.Run();
    }

    TrevaloUnderTest app;
};

TEST_F(AddTaskWizardTest, WithoutATokenTheTaskAppliesToAllTokens)
{
    Start();
    const DriveDialog<CAddTaskWzd1> welcome([](CAddTaskWzd1& page) {
        EXPECT_EQ(page.GetTitle(), "Add New Task");
        EXPECT_FALSE(FindControl<wxButton>(&page, ID_WIZARD_BACK)->IsShown());
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd2> type([](CAddTaskWzd2& page) {
        EXPECT_TRUE(page.IsApplicationChosen());
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd3a> application([](CAddTaskWzd3a& page) {
        EXPECT_FALSE(ForwardEnabled(page));
        Type(page, 0, "/opt/backup/backup");
        EXPECT_TRUE(ForwardEnabled(page));
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd4> tokens([](CAddTaskWzd4& page) {
        EXPECT_TRUE(FindControl<wxRadioButton>(&page, ID_TASK_ALL_TOKENS)->GetValue());
        // With no token inserted there is nothing to pick, so only the all-tokens choice can be
        // taken.
        EXPECT_FALSE(FindControl<wxRadioButton>(&page, ID_TASK_ONE_TOKEN)->IsEnabled());
        EXPECT_TRUE(ForwardEnabled(page));
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd5> badName([](CAddTaskWzd5& page) {
        // An empty name keeps Forward disabled; the backslash name is then refused with an error
        // box.
        EXPECT_FALSE(ForwardEnabled(page));
        Type(page, 0, "a\\b");
        Forward(page);
    });
    const ExpectDialog<CMessageDialog> refused([](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), "Error");
        // Closing the box brings the wizard back to the name page with the refused text still in
        // place.
        return wxID_OK;
    });
    const DriveDialog<CAddTaskWzd5> name([](CAddTaskWzd5& page) {
        EXPECT_EQ(FindControls<wxTextCtrl>(&page)[0]->GetValue(), "a\\b");
        Type(page, 0, "Backup");
        Forward(page);
    });
    // The last page says what was done: the task waits for the task runner, and there is nothing
    // left to cancel. Escape ends the wizard as Finish does.
    const DriveDialog<CAddTaskWzd6a> added([](CAddTaskWzd6a& page) {
        EXPECT_EQ(ShownButtons(&page), std::vector<wxString>{"&Finish"});
        wxString text;
        for (const wxString& line : Labels(&page))
            text += line + " ";
        EXPECT_TRUE(text.Contains("The task was saved for the task runner")) << text;
        EXPECT_FALSE(text.Contains("will be executed")) << text;
        // Escape is pressed while the Finish button has the focus and must end the wizard with a
        // true result, as Finish would.
        Keyboard(FindControl<wxButton>(&page, ID_WIZARD_FORWARD)).Press(WXK_ESCAPE);
    });
    bool finished = false;
    wxTEST_DIALOG(finished = Run(), welcome, type, application, tokens, badName, refused, name, added);
    EXPECT_TRUE(finished);
    const std::string hive = ReadTextFile(registry_test::MachineHiveFile());
    // With no token chosen the task is stored under All cards, and its Parameters value is empty
    // because none were typed.
    EXPECT_NE(hive.find("Tasks\\All cards\\Backup]"), std::string::npos);
    EXPECT_NE(hive.find("\"Parameters\"=\"\""), std::string::npos);
    // The refused name left nothing behind under All cards.
    EXPECT_EQ(hive.find("All cards\\a"), std::string::npos);
    CloseAndExit(app);
}

// Neither the page of a stored task nor that of a failure has anything to go back to or to cancel.
TEST_F(AddTaskWizardTest, TheLastPagesOfferOnlyFinish)
{
    const struct {
        const char* page;
        std::function<CWizardDialog*()> make;
    } pages[] = {
        {"added", [] { return new CAddTaskWzd6a(nullptr); }},
        {"failed", [] { return new CAddTaskWzd6b(nullptr); }},
    };
    for (const auto& c : pages) {
        // Each page is made without a parent or a running wizard; CreatePageFrame builds its
        // controls without showing it.
        CWizardDialog* page = c.make();
        page->CreatePageFrame();
        EXPECT_EQ(ShownButtons(page), std::vector<wxString>{"&Finish"}) << c.page;
        // Destroy rather than delete, because wxWidgets removes its top-level windows itself.
        page->Destroy();
    }
}

// A wizard keeps one size from its first page to its last, going back included, and its side
// picture reaches down to the line above the buttons.
TEST_F(AddTaskWizardTest, EveryStepKeepsTheWizardsSize)
{
    Start();
    std::vector<std::pair<std::string, wxSize>> shown;
    const auto look = [&shown](const char* step, wxDialog& page) {
        // Pending events are handled first, so layout has settled before any size is measured.
        ProcessPendingEvents();
        shown.emplace_back(step, page.GetSize());
        auto* picture = FindControlByName<wxWindow>(&page, "staticBitmap");
        auto* line = FindControlByName<wxWindow>(&page, "staticLine");
        ASSERT_TRUE(picture && line) << step;
        // GetBottom is the last row of the picture itself, so one past it is the first row below.
        // A picture at y 0 with height 300 ends on row 299 and passes against a line that starts
        // at row 300; a line at row 302 would leave a strip two rows high and fail.
        EXPECT_GE(picture->GetRect().GetBottom() + 1, line->GetRect().GetTop()) << step << ": a strip under the picture";
    };
    const DriveDialog<CAddTaskWzd1> welcome([&](CAddTaskWzd1& page) { look("welcome", page); Forward(page); });
    // Going back from the type page is also measured, so the size is checked after a backward
    // step.
    const DriveDialog<CAddTaskWzd2> type([&](CAddTaskWzd2& page) { look("type", page); Back(page); });
    const DriveDialog<CAddTaskWzd1> welcomeAgain([&](CAddTaskWzd1& page) { look("welcome again", page); Forward(page); });
    const DriveDialog<CAddTaskWzd2> typeAgain([&](CAddTaskWzd2& page) {
        look("type again", page);
        ChooseRadio(page, ID_TASK_PLUGIN);
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd3b> plugin([&](CAddTaskWzd3b& page) {
        look("plug-in", page);
        Type(page, 0, "/opt/tasks/libtasks.so.1");
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd4> tokens([&](CAddTaskWzd4& page) { look("tokens", page); Forward(page); });
    const DriveDialog<CAddTaskWzd5> name([&](CAddTaskWzd5& page) {
        look("name", page);
        Click(FindControl<wxButton>(&page, wxID_CANCEL));
    });
    wxTEST_DIALOG(EXPECT_FALSE(Run()), welcome, type, welcomeAgain, typeAgain, plugin, tokens, name);
    // One look for each of the seven page handlers; every size is compared with the first page's.
    ASSERT_EQ(shown.size(), 7u);
    for (const auto& [step, size] : shown)
        EXPECT_EQ(size, shown.front().second) << step;
    CloseAndExit(app);
}

TEST_F(AddTaskWizardTest, OneTokenIsNamedByLabelAndOptionallyBySerial)
{
    // Puts a token labelled Alice into Reader A, so the one-token choice has one entry.
    Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'");
    Start();
    const DriveDialog<CAddTaskWzd1> welcome([](CAddTaskWzd1& page) { Forward(page); });
    const DriveDialog<CAddTaskWzd2> type([](CAddTaskWzd2& page) {
        ChooseRadio(page, ID_TASK_PLUGIN);
        EXPECT_FALSE(page.IsApplicationChosen());
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd3b> plugin([](CAddTaskWzd3b& page) {
        Type(page, 0, "/opt/plugin.so");
        Forward(page);
    });
    // The key part expected once the serial is left out: the ten given characters followed by 27
    // copies of "20", 64 characters in all.
    std::string alice = "416C696365";
    for (int i = 0; i < 27; ++i)
        alice += "20";
    const DriveDialog<CAddTaskWzd4> tokens([&](CAddTaskWzd4& page) {
        // Choosing one token disables Forward until an entry in the drop-down has been picked.
        ChooseRadio(page, ID_TASK_ONE_TOKEN);
        EXPECT_FALSE(ForwardEnabled(page)) << "no token chosen yet";
        auto* choice = FindControl<wxChoice>(&page, ID_TASK_TOKEN_CHOICE);
        ASSERT_EQ(choice->GetCount(), 1u);
        choice->SetSelection(0);
        UserChanges(choice, wxEVT_CHOICE, 0);
        EXPECT_TRUE(ForwardEnabled(page));
        EXPECT_EQ(FindControls<wxTextCtrl>(&page)[0]->GetValue(), "Alice");
        // With the serial included, the key path is the specific-cards key, one separator and 96
        // more characters.
        EXPECT_EQ(page.GetKeyPath().length(), wxString(kSpecificCardsTasksKey).length() + 1 + 96);
        auto* serial = FindControl<wxCheckBox>(&page, ID_TASK_WITH_SERIAL);
        serial->SetValue(false);
        // Clearing the box drops the serial, so the key path ends in the 64 characters alone.
        UserChanges(serial, wxEVT_CHECKBOX, 0);
        EXPECT_TRUE(page.GetKeyPath().EndsWith("\\" + alice));
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd5> name([](CAddTaskWzd5& page) {
        Type(page, 0, "Sign");
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd6a> added([](CAddTaskWzd6a& page) { Forward(page); });
    wxTEST_DIALOG(EXPECT_TRUE(Run()), welcome, type, plugin, tokens, name, added);
    EXPECT_NE(ReadTextFile(registry_test::MachineHiveFile()).find("Specific cards\\" + alice + "\\Sign]"),
              std::string::npos);
    CloseAndExit(app);
}

// The token page reads the tokens afresh, as it opens and as one is chosen, while another process
// holds the store: each read waits behind its busy box with the window answering.
TEST_F(AddTaskWizardTest, TheTokensAreReadWhileAnotherProcessHoldsTheStoreWithTheWindowAnswering)
{
    Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'");
    Start();
    // Each holder is made only when its page is reached and is checked once the wizard has ended.
    std::optional<HeldStore> opening;
    std::optional<HeldStore> choosing;
    const DriveDialog<CAddTaskWzd1> welcome([](CAddTaskWzd1& page) { Forward(page); });
    const DriveDialog<CAddTaskWzd2> type([](CAddTaskWzd2& page) { Forward(page); });
    const DriveDialog<CAddTaskWzd3a> application([&](CAddTaskWzd3a& page) {
        Type(page, 0, "/opt/backup/backup");
        // The store is held before Forward, so the token page's first read, as it opens, has to
        // wait for it.
        EXPECT_TRUE(opening.emplace().Hold(HeldStore::kReadersAndTokens));
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd4> tokens([&](CAddTaskWzd4& page) {
        ChooseRadio(page, ID_TASK_ONE_TOKEN);
        auto* choice = FindControl<wxChoice>(&page, ID_TASK_TOKEN_CHOICE);
        ASSERT_EQ(choice->GetCount(), 1u);
        EXPECT_EQ(choice->GetString(0), "Alice");
        // Held again before an entry is chosen, so the read that the choice triggers also has to
        // wait.
        EXPECT_TRUE(choosing.emplace().Hold(HeldStore::kReadersAndTokens));
        choice->SetSelection(0);
        UserChanges(choice, wxEVT_CHOICE, 0);
        EXPECT_EQ(FindControls<wxTextCtrl>(&page)[0]->GetValue(), "Alice");
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd5> name([](CAddTaskWzd5& page) {
        Type(page, 0, "Backup");
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd6a> added([](CAddTaskWzd6a& page) { Forward(page); });
    wxTEST_DIALOG(EXPECT_TRUE(Run()), welcome, type, application, tokens, name, added);
    ASSERT_TRUE(opening && choosing);
    EXPECT_TRUE(opening->AnsweredBehindTheBox());
    EXPECT_TRUE(choosing->AnsweredBehindTheBox());
    CloseAndExit(app);
}

TEST_F(AddTaskWizardTest, BackFromTheTokenPageFollowsTheTaskType)
{
    Start();
    const DriveDialog<CAddTaskWzd1> welcome([](CAddTaskWzd1& page) { Forward(page); });
    const DriveDialog<CAddTaskWzd2> type([](CAddTaskWzd2& page) {
        ChooseRadio(page, ID_TASK_PLUGIN);
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd3b> plugin([](CAddTaskWzd3b& page) {
        Type(page, 0, "/opt/plugin.so");
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd4> tokens([](CAddTaskWzd4& page) { Back(page); });
    const DriveDialog<CAddTaskWzd3b> pluginAgain([](CAddTaskWzd3b& page) {
        EXPECT_EQ(FindControls<wxTextCtrl>(&page)[0]->GetValue(), "/opt/plugin.so");
        Click(FindControl<wxButton>(&page, wxID_CANCEL));
    });
    wxTEST_DIALOG(EXPECT_FALSE(Run()), welcome, type, plugin, tokens, pluginAgain);
    CloseAndExit(app);
}

TEST_F(AddTaskWizardTest, NoToReplacingATaskStaysOnTheNamePage)
{
    // A task named Existing is already stored, so giving the same name makes the wizard ask
    // whether to replace it.
    SeedMachineHive("[" + kTasks + "\\All cards\\Existing]\n\"Type\"=\"Application\"\n");
    Start();
    const DriveDialog<CAddTaskWzd1> welcome([](CAddTaskWzd1& page) { Forward(page); });
    const DriveDialog<CAddTaskWzd2> type([](CAddTaskWzd2& page) { Forward(page); });
    const DriveDialog<CAddTaskWzd3a> application([](CAddTaskWzd3a& page) {
        Type(page, 0, "/opt/other");
        Forward(page);
    });
    const DriveDialog<CAddTaskWzd4> tokens([](CAddTaskWzd4& page) { Forward(page); });
    const DriveDialog<CAddTaskWzd5> name([](CAddTaskWzd5& page) {
        Type(page, 0, "Existing");
        Forward(page);
    });
    const ExpectDialog<CMessageDialog> no([](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), "Question");
        // Return in haste keeps the task there.
        EXPECT_EQ(OfferedAnswer(box), wxID_CANCEL);
        // Cancel answers no: the wizard goes back to the name page with the name kept.
        return wxID_CANCEL;
    });
    const DriveDialog<CAddTaskWzd5> again([](CAddTaskWzd5& page) {
        EXPECT_EQ(FindControls<wxTextCtrl>(&page)[0]->GetValue(), "Existing");
        Click(FindControl<wxButton>(&page, wxID_CANCEL));
    });
    wxTEST_DIALOG(EXPECT_FALSE(Run()), welcome, type, application, tokens, name, no, again);
    // The answer no means nothing of the new task, not even its program path, reaches the hive.
    EXPECT_EQ(ReadTextFile(registry_test::MachineHiveFile()).find("/opt/other"), std::string::npos);
    CloseAndExit(app);
}

// The text without its blanks and line breaks: where a line breaks inside a path, and where at
// a blank, is the page's to choose.
wxString Unspaced(wxString text)
{
    // Blanks are removed as well as line breaks, so a phrase matches no matter where the page
    // wrapped it.
    for (const char* space : {" ", "\n"})
        text.Replace(space, "");
    return text;
}

// A task the registry refuses is not added at all, and the failure page says why in the
// registry's words: its advice on user rights only where the rights were at fault. The test runs
// in a copy of its program whose temporary folder, where the hive lies, has a path longer than a
// line of the page, whatever the machine's own: the path shows whole, on as many lines as it takes.
TEST_F(AddTaskWizardTest, TheFailurePageSaysWhyTheRegistryRefusedTheTask)
{
    const std::string temporary =
        platform::MachineRoot() + "/a-temporary-folder-whose-name-alone-fills-a-line-of-the-page";
    std::filesystem::create_directories(temporary);
    // A true result means the test already ran in the copy with the long TMPDIR, so there is
    // nothing left to do here.
    if (RanInCopy({{"TMPDIR", temporary}}))
        return;
    // The All cards key is seeded so the hive file exists before its mode is changed or its text
    // read.
    SeedMachineHive("[" + kTasks + "\\All cards]\n");
    Start();
    const std::string hiveFile = registry_test::MachineHiveFile();
    const struct Cause {
        const char* what;
        // With no start step, the cause is another program holding the registry, which the lock
        // holder below stands for.
        std::function<void()> start;
        std::function<void()> end;
        wxString reason;
        bool rights;
    } causes[] = {
        {"another program holds the registry", nullptr, nullptr,
         "Failed to schedule the task in the registry: the registry is in use by another program; try again (170).",
         false},
        {"the machine hive is read-only", [&] { ASSERT_EQ(chmod(hiveFile.c_str(), 0444), 0); },
         [&] { chmod(hiveFile.c_str(), 0644); },
         "Failed to schedule the task in the registry: " + hiveFile + ": read-only (its mode lets no one write it), so it is left as it is (5).",
         true},
    };
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.what);
        // The hive as it was, so the test can check that the failed task wrote none of it.
        const std::string before = ReadTextFile(hiveFile);
        std::optional<StoreLockHolder> holder;
        if (cause.start)
            cause.start();
        else
            holder.emplace(hiveFile + ".lock", std::chrono::seconds(60));
        const DriveDialog<CAddTaskWzd1> welcome([](CAddTaskWzd1& page) { Forward(page); });
        const DriveDialog<CAddTaskWzd2> type([](CAddTaskWzd2& page) { Forward(page); });
        const DriveDialog<CAddTaskWzd3a> application([](CAddTaskWzd3a& page) {
            Type(page, 0, "/opt/busy");
            Forward(page);
        });
        const DriveDialog<CAddTaskWzd4> tokens([](CAddTaskWzd4& page) { Forward(page); });
        const DriveDialog<CAddTaskWzd5> name([](CAddTaskWzd5& page) {
            Type(page, 0, "Busy task");
            Forward(page);
        });
        std::vector<wxString> said;
        const DriveDialog<CAddTaskWzd6b> failed([&said](CAddTaskWzd6b& page) {
            ProcessPendingEvents();
            said = Labels(&page);
            // Every label must show in full, so the long hive path in the reason may not be cut
            // off.
            EXPECT_EQ(ClippedTexts(&page), std::vector<std::string>());
            Forward(page);
        });
        // Finishing the failure page still counts as finishing the wizard, so Run returns true.
        wxTEST_DIALOG(EXPECT_TRUE(Run()), welcome, type, application, tokens, name, failed);
        if (cause.end)
            cause.end();
        wxString text;
        for (const wxString& line : said)
            text << line << "\n";
        EXPECT_NE(Unspaced(text).Find("Failedtoaddthetask!"), wxNOT_FOUND) << text;
        EXPECT_NE(Unspaced(text).Find(Unspaced(cause.reason)), wxNOT_FOUND) << text;
        // The advice on user rights must appear only for the read-only cause and never for the
        // busy one.
        EXPECT_EQ(Unspaced(text).Find("Checkyouruserrights!") != wxNOT_FOUND, cause.rights) << text;
        EXPECT_EQ(ReadTextFile(hiveFile), before) << "nothing of the task is written";
    }
    CloseAndExit(app);
}

}  // namespace
