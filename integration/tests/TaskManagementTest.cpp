#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <wx/listctrl.h>
#include <wx/stattext.h>

#include "core/CertificateRegistration.h"
#include "core/OsHelpers.h"
#include "integration/CertRegHelper.h"
#include "integration/TaskManagementDialog.h"
#include "platform/EventObject.h"
#include "shell/MessageDialog.h"
#include "shell/tests/AppUnderTest.h"
#include "testing/Readability.h"
#include "testing/RegistryFixture.h"
#include "testing/StoreLockHolder.h"
#include "testing/TimeLimits.h"
#include "testing/WriteFailures.h"

using namespace testing_support;
using namespace app_test;

namespace {

const std::string kTasks = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Tasks";
const std::string kRun = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// "ABC" filled with blanks, then "0001" filled with blanks.
std::string AbcKey(bool withSerial)
{
    std::string key = "414243";
    for (int i = 0; i < 29; ++i)
        key += "20";
    if (withSerial) {
        key += "30303031";
        for (int i = 0; i < 12; ++i)
            key += "20";
    }
    return key;
}

const std::string kSeed = "[" + kTasks + "\\All cards\\Backup]\n\"Type\"=\"Application\"\n\n"
                          "[" + kTasks + "\\All cards\\Broken]\n\"Launch\"=\"/opt/x\"\n\n"
                          "[" + kTasks + "\\All cards\\Off]\n\"Type\"=\"Plugin\"\n\"Enabled\"=dword:00000000\n\n"
                          "[" + kTasks + "\\Specific cards\\" + AbcKey(true) + "\\Sign]\n\"Type\"=\"Plugin\"\n\n"
                          "[" + kTasks + "\\Specific cards\\4142\\Short]\n\"Type\"=\"Application\"\n";

struct Row {
    wxString name, type, label, serial;
    bool checked;
    bool operator==(const Row& other) const
    {
        return name == other.name && type == other.type && label == other.label && serial == other.serial &&
               checked == other.checked;
    }
};

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.name << '|' << row.type << '|' << row.label << '|' << row.serial << '|' << row.checked;
}

std::vector<Row> TaskRows(CTaskManagementDialog& dialog)
{
    auto* list = FindControl<wxListCtrl>(&dialog, ID_TASK_LIST);
    std::vector<Row> rows;
    for (long i = 0; i < list->GetItemCount(); ++i)
        rows.push_back({list->GetItemText(i, 0), list->GetItemText(i, 1), list->GetItemText(i, 2),
                        list->GetItemText(i, 3), list->IsItemChecked(i)});
    return rows;
}

// The user's click on a row's check box, as the list reports it.
void ToggleByUser(CTaskManagementDialog& dialog, long row)
{
    auto* list = FindControl<wxListCtrl>(&dialog, ID_TASK_LIST);
    list->CheckItem(row, !list->IsItemChecked(row));
    ProcessPendingEvents();
}

std::string HiveText()
{
    return ReadTextFile(registry_test::MachineHiveFile());
}

class TaskManagementTest : public GuiTest {
protected:
    void TearDown() override
    {
        // A program a test started ends with it.
        EventHandle terminate = nullptr;
        if (OpenNamedEvent(&terminate, kCertRegTerminateEvent) == OS_OK) {
            SignalNamedEvent(terminate);
            CloseNamedEvent(terminate);
        }
    }
};

TEST_F(TaskManagementTest, ListsTasksWithTypeAndTheirTokensAndCreatesTheTaskKeys)
{
    SeedMachineHive(kSeed);
    CTaskManagementDialog dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.GetTitle(), "Manage Tasks");
    EXPECT_EQ(TaskRows(dialog), (std::vector<Row>{{"Backup", "Application", "", "", true},
                                                  {"Off", "Plugin", "", "", false},
                                                  {"Short", "Application", "AB", "", true},
                                                  {"Sign", "Plugin", "ABC", "0001", true}}));
    EXPECT_FALSE(dialog.IsReadOnly());
    EXPECT_TRUE(FindControl<wxButton>(&dialog, ID_ADD_TASK)->IsEnabled());
    // The list takes the keys on its first task, which Remove Task then acts on.
    auto* list = FindControl<wxListCtrl>(&dialog, ID_TASK_LIST);
    EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 0);
    EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED), 0);
    EXPECT_TRUE(FindControl<wxButton>(&dialog, ID_REMOVE_TASK)->IsEnabled());
    EXPECT_EQ(HiveText().find("\"Enabled\"=dword:00000001"), std::string::npos) << "filling the list writes nothing";
}

// Unticking a task rewrites the hive: task names in UTF-8 and a byte that is not UTF-8 stay in
// it as they were, and the list shows that byte as U+FFFD.
TEST_F(TaskManagementTest, UntickingATaskKeepsTheBytesOfEveryName)
{
    SeedMachineHive("[" + kTasks + "\\All cards\\Caf\xE9]\n\"Type\"=\"Application\"\n\n"
                    "[" + kTasks + "\\All cards\\T\xC3\xA2" "che \xC3\xA9l\xC3\xA8ve]\n\"Type\"=\"Gr\xC3\xBC\xC3\x9F" "e\"\n");
    CTaskManagementDialog dialog(nullptr, nullptr);
    EXPECT_EQ(TaskRows(dialog), (std::vector<Row>{{L"Caf\uFFFD", "Application", "", "", true},
                                                  {L"T\u00e2che \u00e9l\u00e8ve", L"Gr\u00fc\u00dfe", "", "", true}}));
    ToggleByUser(dialog, 0);
    const std::string hive = HiveText();
    const size_t stray = hive.find("All cards\\Caf\xE9]\n");
    ASSERT_NE(stray, std::string::npos) << hive;
    EXPECT_NE(hive.find("\"Enabled\"=dword:00000000", stray), std::string::npos);
    EXPECT_NE(hive.find("All cards\\T\xC3\xA2" "che \xC3\xA9l\xC3\xA8ve]\n\"Type\"=\"Gr\xC3\xBC\xC3\x9F" "e\"\n"),
              std::string::npos)
        << hive;
}

TEST_F(TaskManagementTest, AnEmptyRegistryGetsBothTaskKeys)
{
    CTaskManagementDialog dialog(nullptr, nullptr);
    EXPECT_TRUE(TaskRows(dialog).empty());
    const std::string hive = HiveText();
    EXPECT_NE(hive.find("Tasks\\All cards]"), std::string::npos);
    EXPECT_NE(hive.find("Tasks\\Specific cards]"), std::string::npos);
}

TEST_F(TaskManagementTest, ACheckBoxClickWritesEnabledAtOnce)
{
    SeedMachineHive(kSeed);
    CTaskManagementDialog dialog(nullptr, nullptr);
    ToggleByUser(dialog, 0);
    ToggleByUser(dialog, 1);
    const std::string hive = HiveText();
    const size_t backup = hive.find("All cards\\Backup]");
    const size_t off = hive.find("All cards\\Off]");
    ASSERT_NE(backup, std::string::npos);
    EXPECT_NE(hive.find("\"Enabled\"=dword:00000000", backup), std::string::npos);
    EXPECT_LT(hive.find("\"Enabled\"=dword:00000001", off), hive.find("[", off + 1));
}

// The mark goes back with a box that says why the tasks cannot be changed.
TEST_F(TaskManagementTest, ReadOnlyPutsAToggledBoxBackAndWritesNothing)
{
    SeedMachineHive(kSeed);
    ASSERT_EQ(chmod(registry_test::MachineHiveFile().c_str(), 0444), 0);
    const std::string before = HiveText();
    CTaskManagementDialog dialog(nullptr, nullptr);
    EXPECT_TRUE(dialog.IsReadOnly());
    EXPECT_FALSE(FindControl<wxButton>(&dialog, ID_ADD_TASK)->IsEnabled());
    wxString told;
    const ExpectDialog<CMessageDialog> error([&told](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), "Error");
        told = UnwrappedText(*FindControls<wxStaticText>(&box).front());
        return wxID_OK;
    });
    wxTEST_DIALOG(ToggleByUser(dialog, 0), error);
    EXPECT_TRUE(ShowsAsWrapped(told, wxString::Format("The task could not be switched off: %s: read-only (its mode lets no one "
                                                      "write it), so it is left as it is (5)",
                                                      registry_test::MachineHiveFile())))
        << told;
    EXPECT_TRUE(TaskRows(dialog)[0].checked);
    EXPECT_EQ(HiveText(), before);
    chmod(registry_test::MachineHiveFile().c_str(), 0644);
}

// Add Task greyed out says why in the window itself: the machine's hive is damaged or read-only.
// Where the tasks can be changed, no such word shows.
TEST_F(TaskManagementTest, AddTaskGreyedOutSaysWhyInTheWindow)
{
    const struct {
        const char* name;
        std::function<void()> prepare;
        const char* reason;  // empty where the tasks can be changed
    } cases[] = {
        {"a damaged hive",
         [] {
             WriteTextFile(registry_test::MachineHiveFile(),
                           RegistryFile(kSeed + "\n[" + kTasks + "\\Bad]\n\"w\"=what is this\n"));
         },
         "damaged"},
        {"a read-only hive",
         [] {
             SeedMachineHive(kSeed);
             chmod(registry_test::MachineHiveFile().c_str(), 0444);
         },
         "read-only"},
        {"a hive that may be written", [] { SeedMachineHive(kSeed); }, ""},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        std::filesystem::remove(registry_test::MachineHiveFile());
        item.prepare();
        CTaskManagementDialog dialog(nullptr, nullptr);
        const bool readOnly = *item.reason != '\0';
        EXPECT_EQ(FindControl<wxButton>(&dialog, ID_ADD_TASK)->IsEnabled(), !readOnly);
        wxString shown;
        for (wxStaticText* text : FindControls<wxStaticText>(&dialog)) {
            if (text->IsShown())
                shown += UnwrappedText(*text) + "\n";
        }
        EXPECT_EQ(shown.Contains("Tasks cannot be added or changed: "), readOnly) << shown;
        EXPECT_TRUE(shown.Contains(item.reason)) << shown;
        chmod(registry_test::MachineHiveFile().c_str(), 0644);
    }
}

TEST_F(TaskManagementTest, RemoveDeletesTheSelectedTaskAndLeavesItsTokenKey)
{
    SeedMachineHive(kSeed);
    CTaskManagementDialog dialog(nullptr, nullptr);
    auto* list = FindControl<wxListCtrl>(&dialog, ID_TASK_LIST);
    ToggleByUser(dialog, 0);  // a click on another row's box does not choose what Remove removes
    ASSERT_EQ(list->GetItemText(3), "Sign");
    list->SetItemState(3, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ProcessPendingEvents();
    ASSERT_TRUE(FindControl<wxButton>(&dialog, ID_REMOVE_TASK)->IsEnabled());
    const ExpectDialog<CMessageDialog> yes([](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), "Question");
        // Return in haste keeps the task.
        EXPECT_EQ(OfferedAnswer(box), wxID_CANCEL);
        return wxID_OK;
    });
    wxTEST_DIALOG(Click(FindControl<wxButton>(&dialog, ID_REMOVE_TASK)), yes);
    EXPECT_EQ(TaskRows(dialog).size(), 3u);
    EXPECT_EQ(HiveText().find("\\Sign]"), std::string::npos);
    EXPECT_NE(HiveText().find(AbcKey(true) + "]"), std::string::npos);
}

// Closing the dialog, with Escape as with Close, applies the rule of the program's start whatever
// tasks are switched on: the registration of the certificates of every token inserted is wanted
// with or without tasks. An activated program runs on, or is started and recorded in the Run key
// again; one no longer activated is told to end.
TEST_F(TaskManagementTest, ClosingKeepsTheActivatedProgramWhateverTasksAreSwitchedOn)
{
    const std::string activated = "[" + kRun + "]\n\"CertificateRegistration\"=\"old value\"\n\n";
    const std::string off = "[" + kTasks + "\\All cards\\Off]\n\"Type\"=\"Plugin\"\n\"Enabled\"=dword:00000000\n\n";
    const std::string on = "[" + kTasks + "\\All cards\\Backup]\n\"Type\"=\"Application\"\n\n";
    const struct Case {
        const char* what;
        std::string hive;
        bool runningBefore;
        bool runningAfter;
    } cases[] = {
        {"activated, no task switched on, running", activated + off, true, true},
        {"activated, no task at all, running", activated, true, true},
        {"activated, a task switched on, running", activated + on, true, true},
        {"activated, no task switched on, not running", activated + off, false, true},
        {"activated, a task switched on, not running", activated + on, false, true},
        {"not activated, a task switched on, running", on, true, false},
        {"not activated, no task switched on, not running", off, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case from its own hive alone: the Run entry an earlier case wrote must not stay.
        std::filesystem::remove(registry_test::MachineHiveFile());
        SeedMachineHive(c.hive);
        // Held open here, the terminate event outlives the program it would end: whether it was
        // signalled is read from it, not guessed from how soon the program goes.
        std::unique_ptr<platform::EventObject> terminate;
        if (c.runningBefore) {
            ASSERT_EQ(RunHidden(kCertRegProgram), OS_OK);
            ASSERT_TRUE(RunEventLoopUntil([] { return IsCertificateRegistrationRunning(); }));
            ASSERT_EQ(platform::EventObject::OpenNamed(kCertRegTerminateEvent, terminate), platform::EventStatus::Ok);
        }
        {
            CTaskManagementDialog dialog(nullptr, nullptr);
            RunModal(dialog, [&] { Keyboard(FindControl<wxListCtrl>(&dialog, ID_TASK_LIST)).Press(WXK_ESCAPE); });
        }
        if (c.runningBefore) {
            EXPECT_EQ(terminate->IsSet(), !c.runningAfter);
        }
        // Held here, the event would tell of a program running still.
        terminate.reset();
        if (c.runningAfter) {
            EXPECT_TRUE(RunEventLoopUntil([] { return IsCertificateRegistrationRunning(); }));
            EXPECT_NE(HiveText().find(c.runningBefore ? "\"CertificateRegistration\"=\"old value\""
                                                      : "\"CertificateRegistration\"=\"sarnevik.exe\""),
                      std::string::npos);
        } else {
            ProcessPendingEvents();
            EXPECT_TRUE(RunEventLoopUntil([] { return !IsCertificateRegistrationRunning(); }));
        }
        StopCertificateRegistration();
    }
}

// Every heading fits its column, and so does every task's text but the serial number's, which
// takes the width the window gains.
TEST_F(TaskManagementTest, ColumnsShowTheirWholeText)
{
    SeedMachineHive(kSeed);
    CTaskManagementDialog dialog(nullptr, nullptr);
    dialog.Show();
    ASSERT_TRUE(RunEventLoopUntil([&] { return dialog.IsShownOnScreen(); }));
    EXPECT_EQ(CutColumns(&dialog), std::vector<std::string>());
    dialog.Hide();
}

// Escape closes the dialog as its Close button does, wherever the keyboard focus is.
TEST_F(TaskManagementTest, EscapeCloses)
{
    SeedMachineHive(kSeed);
    CTaskManagementDialog dialog(nullptr, nullptr);
    for (wxWindow* focus : {static_cast<wxWindow*>(FindControl<wxListCtrl>(&dialog, ID_TASK_LIST)),
                            static_cast<wxWindow*>(FindControl<wxButton>(&dialog, wxID_OK))}) {
        SCOPED_TRACE(focus->GetClassInfo()->GetClassName());
        EXPECT_NE(RunModal(dialog, [focus] { Keyboard(focus).Press(WXK_ESCAPE); }), wxID_ABORT);
        EXPECT_FALSE(dialog.IsModal());
    }
}

// A Run entry that opens but cannot be rewritten is told in one line on standard error that
// names why, and the program is started all the same.
TEST_F(TaskManagementTest, ARunEntryThatCannotBeRewrittenIsToldOnStandardError)
{
    std::string filling = "hex:00";
    for (int i = 0; i < 2048; ++i)
        filling += ",00";
    for (const WriteFailure& item : HiveWriteFailures(registry_test::MachineHiveFile(), 2048)) {
        SeedMachineHive("[" + kRun + "]\n\"CertificateRegistration\"=\"old value\"\n\"Filling\"=" + filling + "\n\n[" +
                        kTasks + "\\All cards\\Backup]\n\"Type\"=\"Application\"\n");
        const std::string before = HiveText();
        testing::internal::CaptureStderr();
        {
            const std::unique_ptr<WriteLimit> limit = item.force();
            UpdateCertRegHelper();
        }
        const std::string told = testing::internal::GetCapturedStderr();
        std::filesystem::remove(registry_test::MachineHiveFile() + ".lock");
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << item.name << ": " << told;
        EXPECT_NE(told.find("Run entry"), std::string::npos) << item.name << ": " << told;
        EXPECT_NE(told.find(item.why), std::string::npos) << item.name << ": " << told;
        EXPECT_EQ(HiveText(), before) << item.name;
        EXPECT_TRUE(RunEventLoopUntil([] { return IsCertificateRegistrationRunning(); })) << item.name;
        TearDown();
        EXPECT_TRUE(RunEventLoopUntil([] { return !IsCertificateRegistrationRunning(); })) << item.name;
    }
}

TEST_F(TaskManagementTest, WithoutTheRunValueNothingIsStarted)
{
    SeedMachineHive("[" + kTasks + "\\All cards\\Backup]\n\"Type\"=\"Application\"\n");
    UpdateCertRegHelper();
    ProcessPendingEvents();
    EXPECT_FALSE(IsCertificateRegistrationRunning());
}

}  // namespace

// Another program holds the registry while the dialog opens on a registry without task keys:
// that takes away no right, so the dialog is not read-only, and a tick or an added task is
// tried, and told about, when the user makes it.
TEST_F(TaskManagementTest, OpeningWhileAnotherProgramHoldsTheRegistryIsNotReadOnly)
{
    SeedMachineHive("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n");
    const std::string before = HiveText();
    testing_support::StoreLockHolder holder(registry_test::MachineHiveFile() + ".lock", std::chrono::seconds(60));
    ASSERT_TRUE(holder.Held());
    CTaskManagementDialog dialog(nullptr, nullptr);
    EXPECT_FALSE(dialog.IsReadOnly());
    EXPECT_TRUE(FindControl<wxButton>(&dialog, ID_ADD_TASK)->IsEnabled());
    EXPECT_EQ(HiveText(), before);
}

// A tick or a removal that cannot be saved is told in a box that says why, and the list goes
// on showing what the registry holds.
TEST_F(TaskManagementTest, AChangeThatCannotBeSavedIsToldAndNotShownAsDone)
{
    const std::string lock = registry_test::MachineHiveFile() + ".lock";
    for (const WriteFailure& item : HiveWriteFailures(registry_test::MachineHiveFile(), 64)) {
        SeedMachineHive(kSeed);
        CTaskManagementDialog dialog(nullptr, nullptr);
        ASSERT_FALSE(dialog.IsReadOnly()) << item.name;
        auto* list = FindControl<wxListCtrl>(&dialog, ID_TASK_LIST);
        const std::string before = HiveText();
        std::vector<wxString> told;
        const auto tell = [&told](CMessageDialog& box) {
            EXPECT_EQ(box.GetTitle(), "Error");
            told.push_back(UnwrappedText(*FindControls<wxStaticText>(&box).front()));
            return wxID_OK;
        };
        const ExpectDialog<CMessageDialog> error(tell);
        const ExpectDialog<CMessageDialog> yes([](CMessageDialog&) { return wxID_OK; });
        {
            const std::unique_ptr<WriteLimit> limit = item.force();
            wxTEST_DIALOG(ToggleByUser(dialog, 0), error);
            list->SetItemState(3, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            ProcessPendingEvents();
            wxTEST_DIALOG(Click(FindControl<wxButton>(&dialog, ID_REMOVE_TASK)), yes, error);
        }
        std::filesystem::remove(lock);
        EXPECT_TRUE(TaskRows(dialog)[0].checked) << item.name;
        EXPECT_EQ(TaskRows(dialog).size(), 4u) << item.name;
        EXPECT_EQ(HiveText(), before) << item.name;
        ASSERT_EQ(told.size(), 2u) << item.name;
        for (const wxString& text : told)
            EXPECT_NE(text.Find(item.why), wxNOT_FOUND) << item.name << ": " << text;
    }
}

// Another program holds the machine hive's lock far longer than a save: a tick is refused after
// a short wait, with a box that says so while the lock is still held, and the mark goes back;
// once the lock is free the same tick is saved.
TEST_F(TaskManagementTest, ATickWhileAnotherProgramHoldsTheRegistryIsRefusedSoonAndTold)
{
    SeedMachineHive(kSeed);
    CTaskManagementDialog dialog(nullptr, nullptr);
    const std::string before = HiveText();
    testing_support::StoreLockHolder holder(registry_test::MachineHiveFile() + ".lock", std::chrono::seconds(60));
    ASSERT_TRUE(holder.Held());
    const auto start = std::chrono::steady_clock::now();
    wxString told;
    const ExpectDialog<CMessageDialog> error([&](CMessageDialog& box) {
        EXPECT_LT(std::chrono::steady_clock::now() - start, testing_support::HangLimit(std::chrono::seconds(10)));
        EXPECT_TRUE(holder.Held()) << "the box comes while the other program still holds the lock";
        told = UnwrappedText(*FindControls<wxStaticText>(&box).front());
        return wxID_OK;
    });
    wxTEST_DIALOG(ToggleByUser(dialog, 0), error);
    EXPECT_NE(told.Find("in use by another program; try again"), wxNOT_FOUND) << told;
    EXPECT_TRUE(TaskRows(dialog)[0].checked);
    EXPECT_EQ(HiveText(), before);

    EXPECT_TRUE(holder.Release());
    ToggleByUser(dialog, 0);
    EXPECT_FALSE(TaskRows(dialog)[0].checked);
    EXPECT_NE(HiveText().find("\"Enabled\"=dword:00000000"), std::string::npos);
}
