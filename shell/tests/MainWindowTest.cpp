#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "core/CryptokiLibrary.h"
#include "core/ThreadEvent.h"
#include "core/tests/HoldingModuleControl.h"
#include "shell/BusyBox.h"
#include "shell/EventLoopWait.h"
#include "shell/FeatureRegistry.h"
#include "shell/LoginHelpers.h"
#include "shell/MainMenus.h"
#include "shell/MessageDialog.h"
#include "shell/ToolkitSymbols.h"
#include "shell/tests/AppUnderTest.h"
#include "testing/Readability.h"
#include "testing/StoreLockHolder.h"

using namespace testing_support;
using namespace app_test;

namespace {

const std::string kProduct = "[" + PRODUCT_KEY_32 + "]\n";
// The token file of serial "0001" is named by the serial in hexadecimal.
const std::string kAliceFile = "30303031";
const std::string kBobFile = "30303032";

// Answers every box at once and keeps its caption and text, so that a test can count them.
class BoxRecorder : public wxModalDialogHook {
public:
    BoxRecorder() { Register(); }
    ~BoxRecorder() override { Unregister(); }

    struct Box {
        wxString caption;
        wxString text;
    };
    std::vector<Box> boxes;

protected:
    int Enter(wxDialog* dialog) override
    {
        wxString text;
        for (const wxString& label : Labels(dialog))
            text += label;
        boxes.push_back({dialog->GetTitle(), text});
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// A token-aware dialog that a command has open: it counts the token events it receives.
class TokenAwareDialog : public wxDialog {
public:
    TokenAwareDialog() : wxDialog(nullptr, wxID_ANY, "Token Information")
    {
        Bind(EVT_THREAD_MESSAGE, [this](CThreadEvent&) { ++received; }, ID_EVT_SLOT_CHANGED);
    }
    int received = 0;
};

class MainWindowTest : public GuiTest {
protected:
    void SetUp() override
    {
        Sim("add-reader 'Reader A'");
        Sim("add-reader 'Reader B'");
    }

    static void InsertAlice() { Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'"); }
    // The program started, with Alice's token listed.
    bool StartedWithAlice()
    {
        InsertAlice();
        return app->OnInit() && ShowsRow("Alice", "operational");
    }
    bool ShowsRow(const wxString& name, const wxString& status)
    {
        return RunEventLoopUntil([&] { return HasRow(TokenList(app), name, status); });
    }

    // Starts the program and counts the change events its window has handled.
    void Start()
    {
        ASSERT_TRUE(app->OnInit());
        app->GetMainWindow()->Bind(EVT_THREAD_MESSAGE, [this](CThreadEvent& event) {
            ++m_changes;
            event.Skip();
        }, ID_EVT_SLOT_CHANGED);
    }
    // The monitor tells of a token twice: when it has read the slot and when it has read the token.
    bool HandledChanges(size_t count)
    {
        return RunEventLoopUntil([&] { return m_changes >= count; });
    }

    // Two tokens in that state at start: one box each, naming it. Taken out and put back: one box.
    void ExpectOneNoticePerChange(const wxString& status, const wxString& caption, const wxString& text)
    {
        BoxRecorder recorder;
        Start();
        ASSERT_TRUE(HandledChanges(4));
        ASSERT_TRUE(ShowsRow("Alice", status));
        ASSERT_TRUE(ShowsRow("Bob", status));
        ProcessPendingEvents();
        ASSERT_EQ(recorder.boxes.size(), 2u);
        std::vector<wxString> captions;
        for (const BoxRecorder::Box& box : recorder.boxes) {
            captions.push_back(box.caption);
            EXPECT_TRUE(box.text.Contains(text)) << box.text;
        }
        std::sort(captions.begin(), captions.end());
        EXPECT_EQ(captions, (std::vector<wxString>{caption + " - Alice", caption + " - Bob"}));

        recorder.boxes.clear();
        Sim("remove 'Reader A'");
        ASSERT_TRUE(ShowsRow("Reader A", "absent"));
        Sim("insert 0001 'Reader A'");
        ASSERT_TRUE(HandledChanges(7));
        ASSERT_TRUE(ShowsRow("Alice", status));
        ProcessPendingEvents();
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].caption, caption + " - Alice");
        CloseAndExit(app);
    }

    // The window of a forced close goes by itself, after the shut-down has ended the monitor.
    void ExpectClosedInOrder(const wxWeakRef<CMainWindow>& window)
    {
        EXPECT_TRUE(RunEventLoopUntil([&] { return !window; }));
        // An abandoned monitor would make the exit end the process as if all had passed.
        ASSERT_NE(app->GetTokenMonitor(), nullptr) << "the shut-down left the monitor in its wait";
        EXPECT_TRUE(app->GetTokenMonitor()->HasEnded());
        app->OnExit();
    }

    static void InsertAliceAndBob()
    {
        InsertAlice();
        Sim("create 0002 --label Bob --pin 1234 --puk 12345678 --insert 'Reader B'");
    }

    // Sets a field of the PIN object of that kind on both tokens.
    static void EditBothPins(unsigned long kind, const std::string& key, const std::string& value)
    {
        for (const std::string& file : {kAliceFile, kBobFile})
            ASSERT_TRUE(EditSimPin(file, kind, key, value)) << key;
    }

    TrevaloUnderTest app;
    size_t m_changes = 0;
};

TEST_F(MainWindowTest, WarnsOnceWhenThePinIsAboutToExpire)
{
    SeedMachineHive(kProduct + "\"PinValidityDayPeriod\"=dword:00000005\n");
    InsertAliceAndBob();
    ExpectOneNoticePerChange("operational", "Warning", "please change the PIN.");
}

TEST_F(MainWindowTest, ExpiredPinShowsAsExpiredWithOneWarning)
{
    SeedMachineHive(kProduct + "\"PinValidityDayPeriod\"=dword:00000005\n");
    InsertAliceAndBob();
    EditBothPins(2, "lastChange", "20000101");
    ExpectOneNoticePerChange("expired", "Warning", "The PIN has expired, you must change the PIN.");
}

TEST_F(MainWindowTest, OneLockedTokenNoticeWhenTheSettingAsksForIt)
{
    SeedMachineHive(kProduct + "\"ShowDialogOnTokenLocked\"=dword:00000001\n");
    InsertAliceAndBob();
    EditBothPins(2, "triesLeft", "0");
    EditBothPins(1, "triesLeft", "0");
    ExpectOneNoticePerChange("locked", "Token locked",
                             "You locked your PIN and PUK\nThe digital certificates on this token cannot be used anymore.");
}

// Another program locks the user PIN with wrong logins: no reader changes, yet once the user is
// back in the window it says the token is locked and offers Unlock PIN, which the PUK can do.
TEST_F(MainWindowTest, APinLockedByAnotherProgramShowsLockedOnceTheWindowIsActiveAgain)
{
    ASSERT_TRUE(StartedWithAlice());
    CMainWindow* window = app->GetMainWindow();
    const auto unlockOffered = [&] { return window->GetMenuBar()->IsEnabled(ID_CMD_UNLOCK_PIN); };
    EXPECT_FALSE(unlockOffered());
    const std::string login = "pkcs11-tool --module '" + std::string(KESTROVA_BIN_DIR) +
                              "/libquilmora.so' --token-label Alice --login --pin 0000 -O >/dev/null 2>&1";
    for (int attempt = 0; attempt < 5; ++attempt)
        testing_support::RunCommand(login);
    ASSERT_EQ(testing_support::RunCommand("pkcs11-tool --module '" + std::string(KESTROVA_BIN_DIR) +
                                          "/libquilmora.so' -T | grep -q 'user PIN locked'"),
              0);
    wxActivateEvent backInTheWindow(wxEVT_ACTIVATE, true);
    window->ProcessWindowEvent(backInTheWindow);
    EXPECT_TRUE(ShowsRow("Alice", "locked"));
    EXPECT_TRUE(RunEventLoopUntil(unlockOffered));
    CloseAndExit(app);
}

// While nothing happens the window asks the token module nothing: a token is looked at again only
// when the user comes back to the window, chooses a row or opens the Token menu.
TEST_F(MainWindowTest, AnIdleWindowMakesNoModuleCallsUntilTheUserActs)
{
    UseHoldingModule();
    ASSERT_TRUE(StartedWithAlice());
    CHoldingModuleControl module;
    ASSERT_TRUE(module.Open());
    CMainWindow* window = app->GetMainWindow();
    // The rows' last reads settle first.
    unsigned long calls = module.Calls();
    for (unsigned long settled = 0; settled != calls; calls = module.Calls()) {
        settled = calls;
        PauseInEventLoop(300);
    }
    // Longer than the turns the window once looked at the tokens in.
    PauseInEventLoop(3000);
    EXPECT_EQ(module.Calls(), calls) << "the window asked the module while nothing happened";

    const std::vector<std::function<void()>> userActs = {
        [&] {
            wxActivateEvent activated(wxEVT_ACTIVATE, true);
            window->ProcessWindowEvent(activated);
        },
        [&] {
            wxMenuEvent opened(wxEVT_MENU_OPEN, 0, window->GetMenuBar()->GetMenu(window->GetMenuBar()->FindMenu("Token")));
            window->ProcessWindowEvent(opened);
        },
    };
    for (size_t act = 0; act < userActs.size(); ++act) {
        SCOPED_TRACE(act);
        const unsigned long before = module.Calls();
        userActs[act]();
        EXPECT_TRUE(RunEventLoopUntil([&] { return module.Calls() > before; })) << "the tokens were not looked at";
    }
    CloseAndExit(app);
}

// A reader taken away with its token in it loses its row; the token shows once, in the reader it
// is put into next, and a reader plugged in later gets a row.
TEST_F(MainWindowTest, ReadersThatGoLoseTheirRow)
{
    InsertAlice();
    Start();
    ASSERT_TRUE(ShowsRow("Alice", "operational"));
    CMainWindow* window = app->GetMainWindow();
    const auto rowsAre = [&](const std::vector<std::pair<wxString, wxString>>& expected) {
        return RunEventLoopUntil([&] {
            std::vector<std::pair<wxString, wxString>> shown;
            for (const Row& row : Rows(TokenList(app)))
                shown.emplace_back(row.name, row.status);
            return shown == expected;
        });
    };

    Sim("remove 'Reader A'");
    EXPECT_TRUE(rowsAre({{"Reader A", "absent"}, {"Reader B", "absent"}}));
    Sim("insert 0001 'Reader A'");
    EXPECT_TRUE(rowsAre({{"Alice", "operational"}, {"Reader B", "absent"}}));
    EXPECT_TRUE(window->GetMenuBar()->IsEnabled(ID_CMD_SHOW_TOKEN_INFO));

    Sim("remove-reader 'Reader A'");
    EXPECT_TRUE(rowsAre({{"Reader B", "absent"}}));
    EXPECT_FALSE(window->GetMenuBar()->IsEnabled(ID_CMD_SHOW_TOKEN_INFO));
    Sim("insert 0001 'Reader B'");
    EXPECT_TRUE(rowsAre({{"Alice", "operational"}}));
    EXPECT_EQ(window->GetSelectedSlot(), 1u);
    Sim("add-reader 'Reader C'");
    EXPECT_TRUE(rowsAre({{"Alice", "operational"}, {"Reader C", "absent"}}));
    CloseAndExit(app);
}

// A key pressed as the window comes up chooses the row for good: the rows that fill in after it
// (the monitor's reads of each token) leave the user's row selected, where they once moved the
// selection on to the last row read. A token put in afterwards still takes the selection.
TEST_F(MainWindowTest, RowsThatFillInLeaveTheRowTheUserChose)
{
    InsertAliceAndBob();
    Start();
    ASSERT_TRUE(ShowsRow("Alice", "operational"));
    ASSERT_TRUE(ShowsRow("Bob", "operational"));
    CMainWindow* window = app->GetMainWindow();
    wxListCtrl* list = TokenList(app);
    ASSERT_EQ(list->GetItemText(0), "Alice");
    const CK_SLOT_ID alice = static_cast<CK_SLOT_ID>(list->GetItemData(0));
    const CK_SLOT_ID bob = static_cast<CK_SLOT_ID>(list->GetItemData(1));
    const auto selectedRow = [&] { return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); };
    list->SetItemState(1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    Keyboard(list).Press(WXK_HOME);
    ASSERT_EQ(selectedRow(), 0);

    // Bob's token read again, as the monitor reads each token when the rows fill in.
    const size_t handled = m_changes + 1;
    CThreadEvent::PostSlot(window, ID_EVT_SLOT_CHANGED, bob);
    ASSERT_TRUE(HandledChanges(handled));
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(window->GetSelectedSlot(), alice);

    Sim("remove 'Reader B'");
    ASSERT_TRUE(ShowsRow("Reader B", "absent"));
    EXPECT_EQ(window->GetSelectedSlot(), alice);
    Sim("insert 0002 'Reader B'");
    ASSERT_TRUE(ShowsRow("Bob", "operational"));
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(window->GetSelectedSlot(), bob);
    CloseAndExit(app);
}

// The columns hold their headings in this font, and a widened window widens the last column.
TEST_F(MainWindowTest, ColumnsFitTheirTextAndTheLastTakesTheGainedWidth)
{
    InsertAlice();
    Start();
    ASSERT_TRUE(ShowsRow("Alice", "operational"));
    CMainWindow* window = app->GetMainWindow();
    wxListCtrl* list = TokenList(app);
    EXPECT_EQ(CutColumns(window), std::vector<std::string>());
    const int status = list->GetColumnWidth(1);
    window->SetSize(window->GetSize() + wxSize(300, 0));
    ASSERT_TRUE(RunEventLoopUntil([&] { return list->GetColumnWidth(1) >= status + 250; })) << list->GetColumnWidth(1);
    EXPECT_LE(list->GetColumnWidth(0) + list->GetColumnWidth(1), list->GetClientSize().GetWidth());
    CloseAndExit(app);
}

// Under a window manager that reports its frame sizes, the toolkit first shows a window by making
// it on the server at a placeholder size and laying it out there, with negative room for its menus
// and scroll bars, unless the window was laid out before: so it is, at its own or restored size.
TEST_F(MainWindowTest, IsLaidOutAtItsShownSizeBeforeItFirstAppears)
{
    using AllocatedSide = int (*)(void*);
    const auto width = LookupToolkit<AllocatedSide>("gtk_widget_get_allocated_width");
    const auto height = LookupToolkit<AllocatedSide>("gtk_widget_get_allocated_height");
    ASSERT_TRUE(width && height);
    const auto allocated = [&](CMainWindow& window) {
        EXPECT_FALSE(window.IsShown());
        return wxSize(width(window.GetHandle()), height(window.GetHandle()));
    };
    {
        CMainWindow window(nullptr, "Varnholt", 500, 265);
        EXPECT_EQ(allocated(window), window.GetSize());
    }
    std::string error;
    ASSERT_EQ(platform::RegistryImportText(
                  RegistryFile("[HKEY_CURRENT_USER\\SOFTWARE\\Holvenar\\Kestrova\\2.0\\Windows]\n"
                               "\"wininfo/Varnholt/x\"=dword:0000012c\n\"wininfo/Varnholt/y\"=dword:0000012c\n"
                               "\"wininfo/Varnholt/w\"=dword:00000258\n\"wininfo/Varnholt/h\"=dword:00000190\n"),
                  &error),
              0u)
        << error;
    CMainWindow restored(nullptr, "Varnholt", 500, 265);
    EXPECT_EQ(allocated(restored), wxSize(600, 400));
}

// A close that cannot be refused (the terminate signal) while a box is open over the window:
// the box ends first, and the window goes only once the box itself has gone.
TEST_F(MainWindowTest, ForcedCloseWhileABoxIsOpenEndsTheBoxFirst)
{
    ASSERT_TRUE(StartedWithAlice());
    wxWeakRef<CMainWindow> window(app->GetMainWindow());
    {
        CMessageDialog box(window, "Token locked", "text", wxOK | wxICON_EXCLAMATION);
        const int result = RunModal(box, [&] {
            window->Close(true);
            ProcessPendingEvents();
            EXPECT_TRUE(window) << "the window went while its box was open";
        });
        EXPECT_EQ(result, wxID_CANCEL);
        ProcessPendingEvents();
        EXPECT_TRUE(window) << "the window went before its box";
    }
    ExpectClosedInOrder(window);
}

// The box that the close ended still has to leave its loop: the window waits for it without
// asking for idle time over and over, which would spin and keep the loop from being left.
TEST_F(MainWindowTest, AForcedCloseWaitsForTheEndedBoxWithoutSpinning)
{
    ASSERT_TRUE(StartedWithAlice());
    wxWeakRef<CMainWindow> window(app->GetMainWindow());
    {
        CMessageDialog box(window, "Token locked", "text", wxOK | wxICON_EXCLAMATION);
        const int result = RunModal(box, [&] {
            window->Close(true);
            for (int round = 0; round < 2; ++round) {
                wxIdleEvent idle;
                window->ProcessWindowEvent(idle);
                EXPECT_FALSE(idle.MoreRequested()) << "round " << round;
            }
            EXPECT_FALSE(box.IsModal());
        });
        EXPECT_EQ(result, wxID_CANCEL);
    }
    ExpectClosedInOrder(window);
}

// A box inside a box when the terminate signal comes: the inner one ends first, then the
// outer one once its own loop runs again, then the window; no box that opens meanwhile shows.
TEST_F(MainWindowTest, ForcedCloseEndsNestedBoxesFromTheInnermostOut)
{
    ASSERT_TRUE(StartedWithAlice());
    wxWeakRef<CMainWindow> window(app->GetMainWindow());
    std::vector<std::string> ended;
    int late = wxID_NONE;
    {
        CMessageDialog outer(window, "Outer", "text", wxOK);
        const int outerResult = RunModal(outer, [&] {
            CMessageDialog inner(&outer, "Inner", "text", wxOK);
            const int innerResult = RunModal(inner, [&] { window->Close(true); });
            ended.push_back("inner");
            EXPECT_EQ(innerResult, wxID_CANCEL);
            EXPECT_TRUE(outer.IsModal()) << "the outer box ended before the inner one had left its loop";
            CMessageDialog after(&outer, "Late", "text", wxOK);
            late = after.ShowModal();
        });
        ended.push_back("outer");
        EXPECT_EQ(outerResult, wxID_CANCEL);
        EXPECT_TRUE(window) << "the window went before its boxes";
    }
    EXPECT_EQ(late, wxID_CANCEL);
    EXPECT_EQ(ended, (std::vector<std::string>{"inner", "outer"}));
    ExpectClosedInOrder(window);
}

// The terminate signal handled inside a busy box's yield, under a command still at work: the
// module stays loaded and the window stays until the yield has returned.
TEST_F(MainWindowTest, ForcedCloseInsideAYieldWaitsUntilItHasReturned)
{
    ASSERT_TRUE(StartedWithAlice());
    wxWeakRef<CMainWindow> window(app->GetMainWindow());
    bool closeAsked = false;
    window->CallAfter([&] {
        window->Close(true);
        closeAsked = true;
    });
    wxTheApp->Yield(true);
    ASSERT_TRUE(closeAsked);
    EXPECT_TRUE(window) << "the window went inside the yield";
    EXPECT_FALSE(app->GetTokenMonitor()->HasEnded()) << "the shut-down ran inside the yield";
    ExpectClosedInOrder(window);
}

// The terminate signal while a PIN pad waits for the user, with no box over the wait: the wait
// is ended as a box would be, the login learns it was cut short, and the window goes only once
// the wait has returned.
TEST_F(MainWindowTest, ForcedCloseEndsAWaitOnThePinPad)
{
    ASSERT_TRUE(StartedWithAlice());
    wxWeakRef<CMainWindow> window(app->GetMainWindow());
    // Shared with the call's thread, which a cut-short wait leaves running.
    auto release = std::make_shared<std::atomic<bool>>(false);
    window->CallAfter([&] { window->Close(true); });
    const std::optional<CK_RV> rv = CallModuleOffGuiThread(
        [release] {
            // A pad nobody types on; bounded, so that a wait that is never ended fails the test.
            const auto end = std::chrono::steady_clock::now() + HangLimit(std::chrono::seconds(20));
            while (!*release && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return CKR_OK;
        },
        ModuleCallKind::EndsOnlyWithTheProgram);
    EXPECT_FALSE(rv.has_value()) << "the wait went on after the close";
    EXPECT_TRUE(window) << "the window went inside the wait";
    EXPECT_TRUE(ModuleCallsStillRunning());
    *release = true;
    // Without the event loop: the pending close must find the call ended, or it rightly leaves
    // the module (and the monitor in its wait) to the program's end.
    const auto end = std::chrono::steady_clock::now() + HangLimit(std::chrono::seconds(20));
    while (ModuleCallsStillRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(ModuleCallsStillRunning());
    ExpectClosedInOrder(window);
}

// The terminate signal while a write the user confirmed waits for the token behind its busy box,
// in a dialog: the write is not cut short, the box and the dialog stay while the window keeps
// answering, and the close goes on once the write has returned: the dialog ends, then the window.
TEST_F(MainWindowTest, ForcedCloseWaitsForAConfirmedWrite)
{
    ASSERT_TRUE(StartedWithAlice());
    wxWeakRef<CMainWindow> window(app->GetMainWindow());
    // Shared with the write's thread.
    auto release = std::make_shared<std::atomic<bool>>(false);
    int ticks = 0;
    wxTimer ticker;
    ticker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (++ticks == 5)
            *release = true;
    });
    std::optional<CK_RV> rv;
    bool dialogStayed = false;
    int result = wxID_NONE;
    {
        CMessageDialog dialog(window, "Dialog", "text", wxOK);
        result = RunModal(dialog, [&] {
            window->CallAfter([&] {
                window->Close(true);
                ticker.Start(20);
            });
            rv = CallBehindBusyBox<CK_RV>(&dialog, "Writing...", ModuleCallKind::RunsToItsEnd, [release] {
                // A store another program holds; bounded, so that a write never let go fails the test.
                const auto end = std::chrono::steady_clock::now() + HangLimit(std::chrono::seconds(20));
                while (!*release && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return *release ? CKR_OK : CKR_FUNCTION_FAILED;
            });
            dialogStayed = dialog.IsModal();
        });
    }
    EXPECT_EQ(rv, std::optional<CK_RV>(CKR_OK)) << "the close cut the write short";
    EXPECT_GE(ticks, 5) << "the window did not answer behind the write";
    EXPECT_TRUE(dialogStayed) << "the dialog ended under the write";
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_FALSE(ModuleCallsStillRunning());
    ExpectClosedInOrder(window);
}

// The terminate signal while a worker's PIN-pad login shows its verdict for a while: the pause
// ends at once and says it was cut short, so the login ends as cancelled and the window, which
// waits for the worker, is not held for the rest of the pause.
TEST_F(MainWindowTest, ForcedCloseCutsAWorkersPauseShort)
{
    ASSERT_TRUE(StartedWithAlice());
    wxWeakRef<CMainWindow> window(app->GetMainWindow());
    // A command's worker runs.
    window->SetReady(false);
    window->Enable(false);
    CWorkerLoginPrompter prompter(window);
    std::future<NoticeEnd> pause =
        std::async(std::launch::async, [&prompter] { return prompter.Pause(HangLimit(std::chrono::milliseconds(30000)).count()); });
    window->Close(true);
    // Far longer than the end takes, far shorter than the pause.
    EXPECT_EQ(pause.wait_for(HangLimit(std::chrono::seconds(10))), std::future_status::ready);
    EXPECT_EQ(pause.get(), NoticeEnd::CutShort);
    CThreadEvent::Post(window, ID_EVT_WORKER_DONE);
    ExpectClosedInOrder(window);
}

// The commands of every menu that the bar offers, each with whether it is enabled.
std::map<int, bool> OfferedCommands(wxMenuBar& bar)
{
    std::map<int, bool> offered;
    for (const MenuSpec& menu : MainMenuTable())
        for (const MenuCommandSpec& command : menu.commands)
            if (command.id != 0 && bar.FindItem(command.id))
                offered[command.id] = bar.IsEnabled(command.id);
    return offered;
}

// Every command on the bar, enabled exactly when it is among these.
std::map<int, bool> EnabledExactly(wxMenuBar& bar, const std::set<int>& enabled)
{
    std::map<int, bool> expected = OfferedCommands(bar);
    for (auto& [id, on] : expected)
        on = enabled.count(id) > 0;
    return expected;
}

std::string Describe(const std::map<int, bool>& commands)
{
    std::string text;
    for (const auto& [id, on] : commands)
        text += std::to_string(id) + (on ? "+ " : "- ");
    return text;
}

// The commands that act on no token: offered whatever the list shows.
const std::set<int> kWithoutToken = {ID_CMD_SHOW_DIGITAL_IDS, ID_CMD_CLEAN_CERTIFICATE_CACHE, ID_CMD_EXIT,
                                     ID_CMD_MANAGE_TASKS,     ID_CMD_TERMINAL_SETTINGS,       ID_CMD_INSTALL_FIREFOX,
                                     ID_CMD_INSTALL_ENTRUST,  ID_CMD_VERSIONS,                ID_CMD_ABOUT};
// And those that an operational token with a usable PIN and PUK adds.
const std::set<int> kForAlice = {ID_CMD_IMPORT_DIGITAL_ID, ID_CMD_IMPORT_CERTIFICATE, ID_CMD_INITIALISE_TOKEN,
                                 ID_CMD_CHANGE_PIN,        ID_CMD_CHANGE_PUK,         ID_CMD_SHOW_TOKEN_INFO,
                                 ID_CMD_SHOW_TOKEN_OBJECTS, ID_CMD_CHANGE_PIN_TIMEOUT};

using ShownRows = std::vector<std::pair<wxString, wxString>>;

// A state of the list, reached at the start or by a change after it.
struct ListState {
    const char* name;
    std::vector<std::string> beforeStart;  // kestrova-sim's arguments, in order
    ShownRows atStart;                     // what the list shows once started
    std::string change;                    // kestrova-sim's arguments after that; empty for none
    bool selectionTakenAway;               // whether the user then takes the row's selection away
    ShownRows rows;                        // what the list then shows
    bool token;                            // whether a row with Alice's token is selected
};

const std::string kAddReader = "add-reader 'Reader A'";
const std::string kAddAlice = "create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'";
const ShownRows kNoRow = {};
const ShownRows kEmptyReader = {{"Reader A", "absent"}};
const ShownRows kAlice = {{"Alice", "operational"}};

const ListState kListStates[] = {
    {"NoReaderAtStart", {}, kNoRow, "", false, kNoRow, false},
    {"NoReaderLater", {kAddReader, kAddAlice}, kAlice, "remove-reader 'Reader A'", false, kNoRow, false},
    {"NoRowSelectedLater", {kAddReader, kAddAlice}, kAlice, "", true, kAlice, false},
    {"EmptyReaderAtStart", {kAddReader}, kEmptyReader, "", false, kEmptyReader, false},
    {"EmptyReaderLater", {kAddReader, kAddAlice}, kAlice, "remove 'Reader A'", false, kEmptyReader, false},
    {"TokenAtStart", {kAddReader, kAddAlice}, kAlice, "", false, kAlice, true},
    {"TokenLater", {kAddReader}, kEmptyReader, kAddAlice, false, kAlice, true},
};

void PrintTo(const ListState& state, std::ostream* out)
{
    *out << state.name;
}

class TokenCommands : public GuiTest, public testing::WithParamInterface<ListState> {
protected:
    bool Shows(const ShownRows& expected)
    {
        return RunEventLoopUntil([&] {
            ShownRows shown;
            for (const Row& row : Rows(TokenList(app)))
                shown.emplace_back(row.name, row.status);
            return shown == expected;
        });
    }

    TrevaloUnderTest app;
};

// One rule for every command that acts on a token: offered only while a row with a token is
// selected, whether the list came to its state at the start or later, and whether the row went
// or only its selection. A command offered with no
// token failed on the slot that was not there, or opened a window about nothing.
TEST_P(TokenCommands, AreOfferedOnlyWithATokenSelected)
{
    const ListState& state = GetParam();
    for (const std::string& arguments : state.beforeStart)
        Sim(arguments);
    ASSERT_TRUE(app->OnInit());
    CMainWindow* window = app->GetMainWindow();
    ASSERT_TRUE(RunEventLoopUntil([&] { return window->IsReady(); }));
    ASSERT_TRUE(Shows(state.atStart));
    if (!state.change.empty())
        Sim(state.change);
    // As a click on the list's empty area does.
    if (state.selectionTakenAway)
        TokenList(app)->SetItemState(0, 0, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(Shows(state.rows));
    ProcessPendingEvents();
    std::set<int> enabled = kWithoutToken;
    if (state.token)
        enabled.insert(kForAlice.begin(), kForAlice.end());
    wxMenuBar& bar = *window->GetMenuBar();
    const std::map<int, bool> expected = EnabledExactly(bar, enabled);
    EXPECT_TRUE(RunEventLoopUntil([&] { return OfferedCommands(bar) == expected; }))
        << "offered " << Describe(OfferedCommands(bar)) << "\nexpected " << Describe(expected);
    CloseAndExit(app);
}

INSTANTIATE_TEST_SUITE_P(ListStates, TokenCommands, testing::ValuesIn(kListStates),
                         [](const testing::TestParamInfo<ListState>& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, UndeterminedSlotsGetNoRow)
{
    Sim("add-reader 'Reader U' --undetermined");
    ASSERT_TRUE(app->OnInit());
    ASSERT_TRUE(ShowsRow("Reader B", "absent"));
    ProcessPendingEvents();
    EXPECT_EQ(TokenList(app)->GetItemCount(), 2);
    CloseAndExit(app);
}

TEST_F(MainWindowTest, TokenEventsGoToTheOpenDialogInsteadOfTheCardCheck)
{
    InsertAlice();
    Sim("create 0002 --label Bob --pin 1234 --puk 12345678");
    ASSERT_TRUE(app->OnInit());
    CMainWindow* window = app->GetMainWindow();
    std::vector<CK_SLOT_ID> checked;
    window->SetUnknownCardCheck([&](CMainWindow&, CK_SLOT_ID slot) { checked.push_back(slot); });
    ASSERT_TRUE(ShowsRow("Alice", "operational"));
    ASSERT_FALSE(checked.empty());
    EXPECT_EQ(std::count(checked.begin(), checked.end(), 0u), static_cast<long>(checked.size()));
    const size_t checksBefore = checked.size();

    TokenAwareDialog dialog;
    window->SetModalDialog(&dialog);
    Sim("insert 0002 'Reader B'");
    ASSERT_TRUE(RunEventLoopUntil([&] { return HasRow(TokenList(app), "Bob", "operational") && dialog.received >= 2; }));
    EXPECT_EQ(checked.size(), checksBefore);
    window->SetModalDialog(nullptr);
    CloseAndExit(app);
}

TEST_F(MainWindowTest, WorkerEndGivesTheWindowBackAndCloseWaitsForIt)
{
    InsertAlice();
    ASSERT_TRUE(app->OnInit());
    CMainWindow* window = app->GetMainWindow();
    ASSERT_TRUE(RunEventLoopUntil([&] { return window->IsReady(); }));
    // A command's worker runs.
    window->SetReady(false);
    window->Enable(false);
    EXPECT_FALSE(window->Close());
    ProcessPendingEvents();
    EXPECT_TRUE(window->IsShown());

    CThreadEvent::Post(window, ID_EVT_WORKER_DONE);
    ASSERT_TRUE(RunEventLoopUntil([&] { return window->IsReady(); }));
    EXPECT_TRUE(window->IsEnabled());
    CloseAndExit(app);
}

TEST_F(MainWindowTest, ActivatingARowRunsTheCommandThatSuitsItsToken)
{
    InsertAlice();
    ASSERT_TRUE(app->OnInit());
    CMainWindow* window = app->GetMainWindow();
    ASSERT_TRUE(ShowsRow("Alice", "operational"));
    std::vector<int> commands;
    window->Bind(wxEVT_MENU, [&](wxCommandEvent& event) { commands.push_back(event.GetId()); }, ID_CMD_INITIALISE_TOKEN,
                 ID_CMD_SHOW_TOKEN_OBJECTS);
    wxListEvent activation(wxEVT_LIST_ITEM_ACTIVATED, TokenList(app)->GetId());
    activation.SetEventObject(TokenList(app));
    TokenList(app)->GetEventHandler()->ProcessEvent(activation);
    EXPECT_EQ(commands, std::vector<int>{ID_CMD_SHOW_TOKEN_OBJECTS});
    CloseAndExit(app);
}

// Choosing a row sets the token commands from what the monitor read with the token. Asking the
// card then (for its recycle counter) would wait on the GUI thread for anything that holds the
// card; here the simulated store's lock, held by another process with the token's file changed.
TEST_F(MainWindowTest, ARowIsChosenWithoutWaitingForWhatHoldsTheCard)
{
    Sim("javacard reader 'Reader A' --recycles 1/3");
    ASSERT_TRUE(StartedWithAlice());
    StoreLockHolder holder(HangLimit(std::chrono::seconds(20)));
    ASSERT_TRUE(holder.Held());
    const std::string token = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim/tokens/30303031.token";
    ASSERT_EQ(utimensat(AT_FDCWD, token.c_str(), nullptr, 0), 0);
    wxListCtrl* list = TokenList(app);
    list->SetItemState(0, 0, wxLIST_STATE_SELECTED);
    list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_TRUE(holder.Held()) << "the row's choice waited for the store";
    EXPECT_EQ(app->GetMainWindow()->GetSelectedSlot(), static_cast<CK_SLOT_ID>(list->GetItemData(0)));
    holder.Release();
    CloseAndExit(app);
}

// A menu key that the toolkit hands on before the start-up event (a user quick on the keyboard, a
// loaded machine): the command's dialog opens a session, as the token dialogs do, and keeps it
// across its own loop, in which the monitor's first rows come. The session still answers after
// the loop, and the window is not ready while the dialog is open.
TEST_F(MainWindowTest, ACommandChosenBeforeTheStartUpEventKeepsItsModuleAndSession)
{
    InsertAlice();
    CK_RV sessionAfterLoop = CKR_GENERAL_ERROR;
    CFeatureRegistry::Instance().AddCommand(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CMainWindow& window) {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        ASSERT_EQ(GetCryptokiLibrary()->GetFunctionList()->C_OpenSession(window.GetSelectedSlot(), CKF_SERIAL_SESSION,
                                                                         nullptr, nullptr, &session),
                  CKR_OK);
        wxDialog dialog(&window, wxID_ANY, "PKCS #11 Objects");
        window.ShowCommandDialog(dialog);
        CK_SESSION_INFO info {};
        CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
        sessionAfterLoop = functions->C_GetSessionInfo(session, &info);
        functions->C_CloseSession(session);
    });
    ASSERT_TRUE(app->OnInit());
    CMainWindow* window = app->GetMainWindow();
    std::optional<bool> readyWhileOpen;
    const auto untilTheRowShows = [&](wxDialog& dialog) {
        EXPECT_TRUE(ShowsRow("Alice", "operational"));
        readyWhileOpen = window->IsReady();
        dialog.EndModal(wxID_OK);
    };
    wxCommandEvent chosen(wxEVT_MENU, ID_CMD_SHOW_TOKEN_OBJECTS);
    chosen.SetEventObject(window);
    wxTEST_DIALOG(window->ProcessWindowEvent(chosen), DriveDialog<wxDialog>(untilTheRowShows));
    CFeatureRegistry::Instance().Clear();
    EXPECT_EQ(sessionAfterLoop, CKR_OK);
    EXPECT_EQ(readyWhileOpen, std::optional<bool>(false));
    CloseAndExit(app);
}

}  // namespace
