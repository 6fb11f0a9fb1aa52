#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <future>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <wx/evtloop.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/statusbr.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "core/CertificateRegistration.h"
#include "core/CryptokiLibrary.h"
#include "core/OsHelpers.h"
#include "core/Settings.h"
#include "core/ThreadEvent.h"
#include "core/TokenMonitor.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "shell/MainMenus.h"
#include "shell/EventLoopWait.h"
#include "shell/MainWindow.h"
#include "shell/Trevalo.h"
#include "core/tests/HoldingModuleControl.h"
#include "core/tests/SimTokens.h"
#include "shell/tests/AppUnderTest.h"
#include "testing/GuiTest.h"
#include "testing/TestCopy.h"
#include "testing/SoftHsmModule.h"

using namespace testing_support;
using namespace app_test;

namespace {

class TrevaloTest : public GuiTest {
protected:
    void TearDown() override
    {
        StopCertificateRegistration();
        unsetenv("KESTROVA_SARNEVIK_START_DELAY_MS");
        GuiTest::TearDown();
    }

    // A reader, and the certificate-registration program's Run entry: the program started makes
    // its events only after that delay.
    static void SetUpSlowCertificateRegistration(const char* delayMilliseconds)
    {
        setenv("KESTROVA_SARNEVIK_START_DELAY_MS", delayMilliseconds, 1);
        Sim("add-reader 'Reader A'");
        SeedMachineHive("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                        "\"CertificateRegistration\"=\"sarnevik.exe\"\n");
    }
};

TEST_F(TrevaloTest, ShowsReadersAndTokensAndFollowsThemLive)
{
    Sim("add-reader 'Reader A'");
    Sim("add-reader 'Reader B'");
    Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'");
    Sim("create 0002 --label Bob --pin 1234 --puk 12345678");
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    CMainWindow* window = app->GetMainWindow();
    EXPECT_EQ(window->GetTitle(), "Varnholt");
    auto* list = FindControlByName<wxListCtrl>(window, "listCtrl");
    ASSERT_TRUE(list);
    ASSERT_TRUE(RunEventLoopUntil([&] { return HasRow(list, "Alice", "operational") && list->GetItemCount() == 2; }));
    std::vector<Row> rows = Rows(list);
    EXPECT_EQ(rows[0].icon, ROW_ICON_FULL_READER);
    EXPECT_TRUE(rows[0].selected);
    EXPECT_EQ(rows[1].name, "Reader B");
    EXPECT_EQ(rows[1].status, "absent");
    EXPECT_EQ(rows[1].icon, ROW_ICON_EMPTY_READER);
    EXPECT_FALSE(rows[1].selected);
    EXPECT_TRUE(window->GetMenuBar()->IsEnabled(ID_CMD_CHANGE_PIN));
    EXPECT_TRUE(window->IsReady());

    Sim("insert 0002 'Reader B'");
    ASSERT_TRUE(RunEventLoopUntil([&] { return HasRow(list, "Bob", "operational"); }));
    rows = Rows(list);
    EXPECT_TRUE(rows[1].selected);
    EXPECT_EQ(window->GetSelectedSlot(), static_cast<CK_SLOT_ID>(list->GetItemData(1)));

    Sim("remove 'Reader A'");
    ASSERT_TRUE(RunEventLoopUntil([&] { return HasRow(list, "Reader A", "absent"); }));
    EXPECT_FALSE(Rows(list)[0].selected);

    CloseAndExit(app);
}

TEST_F(TrevaloTest, ShowsTheTokensOfAModuleThatCannotWaitForSlotEvents)
{
    if (!UseSoftHsmAsTokenModule("Soft Token"))
        GTEST_SKIP() << "SoftHSM2 is not installed";
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    auto* list = FindControlByName<wxListCtrl>(app->GetMainWindow(), "listCtrl");
    EXPECT_TRUE(RunEventLoopUntil([&] { return HasRow(list, "Soft Token", "operational"); }));
    EXPECT_TRUE(RunEventLoopUntil([&] { return HasRow(list, "Blank Token", "uninitialised"); }));
    // Shut-down wakes the monitor from its polling pause.
    CloseAndExit(app);
}

// A smart-card module finds no reader while the smart-card service is not running: the window
// says so rather than staying empty, and stops saying it once a reader comes.
TEST_F(TrevaloTest, TheWindowSaysWhenNoReaderIsFound)
{
    const wxString hint = "No reader found: the smart-card service (pcscd) may not be running.";
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    const wxStatusBar* status = app->GetMainWindow()->GetStatusBar();
    ASSERT_TRUE(status);
    EXPECT_TRUE(RunEventLoopUntil([&] { return status->GetStatusText() == hint; })) << status->GetStatusText();

    Sim("add-reader 'Reader A'");
    auto* list = FindControlByName<wxListCtrl>(app->GetMainWindow(), "listCtrl");
    EXPECT_TRUE(RunEventLoopUntil([&] { return list->GetItemCount() == 1 && status->GetStatusText().empty(); }))
        << status->GetStatusText();
    CloseAndExit(app);
}

// A module that fails every call once it is loaded: the window itself says that its rows no
// longer follow the tokens, for a user who started it from a menu and sees no terminal.
TEST_F(TrevaloTest, TheWindowSaysWhenTheTokensAreNoLongerFollowed)
{
    UseAsTokenModule(std::string(KESTROVA_BIN_DIR) + "/libkestrovafailingmodule.so");
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    const wxStatusBar* status = app->GetMainWindow()->GetStatusBar();
    ASSERT_TRUE(status);
    EXPECT_TRUE(RunEventLoopUntil([&] {
        return status->GetStatusText() == "Tokens are no longer followed: the token module failed (CKR_GENERAL_ERROR).";
    })) << status->GetStatusText();
    EXPECT_EQ(TokenList(app)->GetItemCount(), 0);
    CloseAndExit(app);
}

const wxString kLateChanges =
    "Token changes show a moment late: the token module's wait failed (CKR_FUNCTION_FAILED).";

// The simulated tokens' folder moved away while the program runs: the module cannot wait for
// changes of a folder that is not there. The window says so while it lasts, and follows the
// folder once it is back.
TEST_F(TrevaloTest, TheWindowSaysWhileTheTokenModuleCannotWaitForChanges)
{
    Sim("add-reader 'Reader A'");
    Sim("create 0001 --label Alice --pin 1234 --puk 12345678");
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    const wxStatusBar* status = app->GetMainWindow()->GetStatusBar();
    auto* list = FindControlByName<wxListCtrl>(app->GetMainWindow(), "listCtrl");
    ASSERT_TRUE(RunEventLoopUntil([&] { return HasRow(list, "Reader A", "absent"); }));
    const std::string store = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim";
    std::filesystem::rename(store, store + ".away");
    EXPECT_TRUE(RunEventLoopUntil([&] { return status->GetStatusText() == kLateChanges; })) << status->GetStatusText();

    std::filesystem::rename(store + ".away", store);
    Sim("insert 0001 'Reader A'");
    EXPECT_TRUE(RunEventLoopUntil([&] { return HasRow(list, "Alice", "operational"); }));
    // The wait works again once a change has ended it.
    Sim("remove 'Reader A'");
    EXPECT_TRUE(RunEventLoopUntil([&] { return HasRow(list, "Reader A", "absent") && status->GetStatusText().empty(); }))
        << status->GetStatusText();
    CloseAndExit(app);
}

// A user whose inotify instances have run out (every process of the user shares them): the
// window still follows every change, a moment late, and says why.
TEST_F(TrevaloTest, FollowsTokensWhenNoInotifyInstanceIsLeft)
{
    if (RanInPreloadedCopy(std::string(KESTROVA_BIN_DIR) + "/libkestrovainotifyfault.so",
                           {{"KESTROVA_INOTIFY_FAULT", "instances"}}))
        return;
    Sim("add-reader 'Reader A'");
    Sim("add-reader 'Reader B'");
    Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'");
    Sim("create 0002 --label Bob --pin 1234 --puk 12345678");
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    const wxStatusBar* status = app->GetMainWindow()->GetStatusBar();
    auto* list = FindControlByName<wxListCtrl>(app->GetMainWindow(), "listCtrl");
    ASSERT_TRUE(RunEventLoopUntil([&] { return HasRow(list, "Alice", "operational"); }));
    for (const char* change : {"insert 0002 'Reader B'", "remove 'Reader A'", "remove 'Reader B'", "insert 0001 'Reader B'"})
        Sim(change);
    EXPECT_TRUE(RunEventLoopUntil([&] {
        return HasRow(list, "Reader A", "absent") && HasRow(list, "Alice", "operational") && list->GetItemCount() == 2;
    }));
    EXPECT_EQ(status->GetStatusText(), kLateChanges);
    CloseAndExit(app);
}

// A smart-card module fails its wait while the smart-card service is not running: the reader
// hint says more than the late changes, and stays until a reader comes.
TEST_F(TrevaloTest, TheReaderHintOutranksTheLateChanges)
{
    if (RanInPreloadedCopy(std::string(KESTROVA_BIN_DIR) + "/libkestrovainotifyfault.so",
                           {{"KESTROVA_INOTIFY_FAULT", "instances"}}))
        return;
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    const wxStatusBar* status = app->GetMainWindow()->GetStatusBar();
    const wxString hint = "No reader found: the smart-card service (pcscd) may not be running.";
    EXPECT_TRUE(RunEventLoopUntil([&] { return status->GetStatusText() == hint; })) << status->GetStatusText();
    // Long enough for the monitor to have found its wait failing.
    EXPECT_FALSE(RunEventLoopUntil([&] { return status->GetStatusText() != hint; }, std::chrono::seconds(2)))
        << status->GetStatusText();

    Sim("add-reader 'Reader A'");
    EXPECT_TRUE(RunEventLoopUntil([&] { return status->GetStatusText() == kLateChanges; })) << status->GetStatusText();
    CloseAndExit(app);
}

// Reports the load failure's box on standard error, where the death test looks for it, and
// answers it as the user's OK does.
class FatalBoxReporter : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        std::cerr << dialog->GetTitle() << ":";
        for (const wxString& label : Labels(dialog))
            std::cerr << " " << label;
        std::cerr << std::endl;
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

[[noreturn]] void StartOnModule(const std::string& library)
{
    UseAsTokenModule(std::string(KESTROVA_BIN_DIR) + "/" + library);
    FatalBoxReporter reporter;
    reporter.Register();
    TrevaloUnderTest app;
    app->OnInit();
    RunEventLoopUntil([] { return false; }, HangLimit(std::chrono::seconds(60)));
    std::exit(0);
}

// The box names the file that the program found and could not use, and the program ends after it.
TEST(TrevaloDeathTest, TheLoadFailureBoxNamesTheFileTried)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child uses this process's display: a server of its own would outlive it.
    setenv("KESTROVA_TEST_DISPLAY", std::getenv("DISPLAY"), 1);
    const std::pair<const char*, const char*> cases[] = {
        {"libkestrovaprobe.so", "Fatal error: Unable to load[[:space:]]+/[^ ]*/modules/libquilmora.so"},
        {"libkestrovafailingcryptoki.so", "Fatal error: Unable to initialise[[:space:]]+/[^ ]*/modules/libquilmora.so[[:space:]]+\\(CKR_GENERAL_ERROR\\)"},
    };
    for (const auto& [library, text] : cases) {
        SCOPED_TRACE(library);
        EXPECT_EXIT(StartOnModule(library), testing::ExitedWithCode(1), text);
    }
}

TEST_F(TrevaloTest, ShutDownEndsTheMonitorThatWaitsForSlotEvents)
{
    Sim("add-reader 'Reader A'");
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    auto* list = FindControlByName<wxListCtrl>(app->GetMainWindow(), "listCtrl");
    ASSERT_TRUE(RunEventLoopUntil([&] { return HasRow(list, "Reader A", "absent"); }));
    app->Shutdown();
    EXPECT_TRUE(app->GetTokenMonitor()->HasEnded());
    // The window's close runs it again, which does nothing more.
    CloseAndExit(app);
}

// The time a logout left running takes to return once the window has begun to close: far
// within the shut-down's wait for the monitor, and far longer than the shut-down takes to begin it.
constexpr std::chrono::milliseconds kLogoutAfterTheClose(100);

// A logout left to a thread of its own (a closed dialog's clean-up) is still inside the module
// when the window closes, and returns while the shut-down waits for the monitor: the module is
// finalised then, which ends the monitor's slot-event wait, and unloaded, instead of being left
// loaded with the monitor given up in its wait. Nothing happens to the readers meanwhile: only the
// finalisation ends that wait.
TEST_F(TrevaloTest, TheShutDownFinalisesTheModuleOnceALogoutLeftRunningHasReturned)
{
    UseHoldingModule();
    setenv("KESTROVA_HOLD_QUIET_SLOTS", "1", 1);
    const std::string log = std::string(std::getenv("HOME")) + "/module-calls";
    setenv("KESTROVA_HOLD_LOG", log.c_str(), 1);
    Sim("add-reader 'Reader A'");
    Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'");
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    wxListCtrl* list = TokenList(app);
    ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetMainWindow()->IsReady() && HasRow(list, "Alice", "operational"); }));
    CHoldingModuleControl hold;
    ASSERT_TRUE(hold.Open());
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(functions->C_OpenSession(static_cast<CK_SLOT_ID>(list->GetItemData(0)), CKF_SERIAL_SESSION, nullptr,
                                       nullptr, &session),
              CKR_OK);
    CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
    ASSERT_EQ(functions->C_Login(session, CKU_USER, pin, sizeof pin), CKR_OK);
    hold.Arm("C_Logout");
    StartModuleCallOffGuiThread([functions, session] {
        functions->C_Logout(session);
        functions->C_CloseSession(session);
    });
    ASSERT_TRUE(hold.WaitHeld(static_cast<int>(HangLimit(std::chrono::seconds(20)).count())));
    std::thread release;
    // Ahead of the window's own close handler, which runs the shut-down.
    app->GetMainWindow()->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
        release = std::thread([&hold] {
            std::this_thread::sleep_for(kLogoutAfterTheClose);
            hold.Release();
        });
        event.Skip();
    });
    CloseAndExit(app);
    if (release.joinable())
        release.join();
    const std::string calls = ReadTextFile(log);
    EXPECT_NE(calls.find("C_Logout returned\nC_Finalize\n"), std::string::npos) << calls;
}

// A thread of a call whose wait was cut short goes on after its call has left the module: it may
// still ask the library object for the module, or call it again. The end finalises the module
// under no call, but keeps it loaded, and the library object alive, until that thread is done; the
// thread's late call is turned away at the closed door.
TEST_F(TrevaloTest, TheEndKeepsTheModuleUntilAThreadOfACutShortCallIsDone)
{
    Sim("add-reader 'Reader A'");
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetMainWindow()->IsReady(); }));
    std::promise<void> goOn;
    std::shared_future<void> wentOn = goOn.get_future().share();
    std::atomic<bool> waiting{false};
    std::atomic<CK_RV> late{CKR_OK};
    StartModuleCallOffGuiThread([&, wentOn] {
        CCryptokiLibrary* library = GetCryptokiLibrary();
        CK_INFO info {};
        library->GetFunctionList()->C_GetInfo(&info);
        waiting = true;
        wentOn.wait();
        late = library->GetFunctionList()->C_GetInfo(&info);
    });
    ASSERT_TRUE(RunEventLoopUntil([&] { return waiting.load(); }));
    wxWeakRef<CMainWindow> window = app->GetMainWindow();
    window->Close();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !window; }));
    const std::string module = std::string(KESTROVA_BIN_DIR) + "/libquilmora.so";
    void* stillLoaded = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(stillLoaded, nullptr) << "the module was unloaded under the thread";
    if (stillLoaded)
        dlclose(stillLoaded);
    goOn.set_value();
    ASSERT_TRUE(RunEventLoopUntil([] { return !ModuleCallsStillRunning(); }));
    EXPECT_EQ(late.load(), CKR_CRYPTOKI_NOT_INITIALIZED);
    app->OnExit();
}

// What the death test's child ends with when it could not set up the program's end it is about.
constexpr int kSetUpFailed = 3;

void Require(bool condition)
{
    if (!condition)
        std::_Exit(kSetUpFailed);
}

// The holding module stands in front of SoftHSM2, so that a test can keep any of its calls inside.
void UseSoftHsmBehindTheHoldingModule()
{
    Require(UseSoftHsmAsTokenModule("Soft Token"));
    setenv("KESTROVA_LIBRARY_PATH", (std::string(KESTROVA_BIN_DIR) + "/holding").c_str(), 1);
    setenv("KESTROVA_HOLD_TARGET", kSoftHsmLibrary, 1);
}

// Starts the program and waits until it lists the soft token as ready to use.
wxListCtrl* StartOnTheSoftToken(TrevaloUnderTest& app)
{
    Require(app->OnInit());
    wxListCtrl* list = TokenList(app);
    Require(RunEventLoopUntil([&] { return app->GetMainWindow()->IsReady() && HasRow(list, "Soft Token", "operational"); }));
    return list;
}

// The program on SoftHSM2, behind the holding module, is closed while a PIN pad login is inside
// the module: the close cuts the login's wait short and leaves it there. SoftHSM2's monitor polls
// and ends all the same, as the login keeps no other call out. Then the process ends as the
// program does: OnExit, then exit() with its answer.
[[noreturn]] void EndWithALoginInsideTheModule()
{
    UseSoftHsmBehindTheHoldingModule();
    TrevaloUnderTest app;
    wxListCtrl* list = StartOnTheSoftToken(app);
    CHoldingModuleControl hold;
    Require(hold.Open());
    hold.Arm("C_Login");
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    CK_SESSION_HANDLE session = 0;
    const auto slot = static_cast<CK_SLOT_ID>(list->GetItemData(list->FindItem(-1, "Soft Token")));
    Require(functions->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) == CKR_OK);
    wxWeakRef<CMainWindow> window = app->GetMainWindow();
    wxTimer close;
    close.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (hold.WaitHeld(0)) {
            close.Stop();
            // As a signal closes it: a wait under way holds off any other close.
            window->Close(true);
        }
    });
    close.Start(10);
    const std::optional<CK_RV> login = CallModuleOffGuiThread(
        [functions, session] { return functions->C_Login(session, CKU_USER, nullptr, 0); },
        ModuleCallKind::EndsOnlyWithTheProgram);
    Require(!login && ModuleCallsStillRunning());
    Require(RunEventLoopUntil([&] { return !window; }));
    std::exit(app->OnExit());
}

// The libraries' destructors that exit() runs would pull the module's code and state from under
// the login: the process ends with 0 without them. The holding module, destroyed with a call
// inside, aborts.
TEST(TrevaloDeathTest, TheEndWithACallInsideTheModuleRunsNoLibraryDestructorAndEndsWithZero)
{
    if (!std::filesystem::exists(kSoftHsmLibrary))
        GTEST_SKIP() << "SoftHSM2 is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child uses this process's display: a server of its own would outlive it.
    setenv("KESTROVA_TEST_DISPLAY", std::getenv("DISPLAY"), 1);
    EXPECT_EXIT(EndWithALoginInsideTheModule(), testing::ExitedWithCode(0), "");
}

// SoftHSM2 has no slot-event wait: the monitor looks at the slots in turns, and a card that stops
// answering holds one of those looks inside the module when the window closes. The end says which
// call it left there, and ends with 0.
[[noreturn]] void EndWithTheMonitorsLookHeldInTheModule()
{
    UseSoftHsmBehindTheHoldingModule();
    TrevaloUnderTest app;
    StartOnTheSoftToken(app);
    CHoldingModuleControl hold;
    Require(hold.Open());
    hold.Arm("C_GetSlotInfo");
    Require(hold.WaitHeld(static_cast<int>(HangLimit(std::chrono::seconds(20)).count())));
    wxWeakRef<CMainWindow> window = app->GetMainWindow();
    window->Close(true);
    Require(RunEventLoopUntil([&] { return !window; }));
    std::exit(app->OnExit());
}

TEST(TrevaloDeathTest, TheEndSaysWhichCallItLeftInsideTheModule)
{
    if (!std::filesystem::exists(kSoftHsmLibrary))
        GTEST_SKIP() << "SoftHSM2 is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("KESTROVA_TEST_DISPLAY", std::getenv("DISPLAY"), 1);
    EXPECT_EXIT(EndWithTheMonitorsLookHeldInTheModule(), testing::ExitedWithCode(0),
                "A token module call is still running \\(C_GetSlotInfo\\); the module stays loaded");
}

TEST_F(TrevaloTest, SecondStartEndsAtOnce)
{
    Sim("add-reader 'Reader A'");
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetMainWindow()->IsReady(); }));
    // A second program of the same user: it must end by itself, without a window.
    const int status = RunCommand("timeout 60 " + std::string(KESTROVA_BIN_DIR) + "/trevalo");
    EXPECT_NE(status, 124) << "the second instance kept running";
    EXPECT_NE(status, 0);
    CloseAndExit(app);
}

TEST_F(TrevaloTest, StartsTheCertificateRegistrationProgramWhenItsRunEntryIsSet)
{
    Sim("add-reader 'Reader A'");
    SeedMachineHive("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                    "\"CertificateRegistration\"=\"/opt/old/sarnevik.exe\"\n");
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    EXPECT_EQ(GetSettings().ReadSettingString("kestrova.certreg.activated", ""), "sarnevik.exe");
    // It sets itself up while the window is built; the start-up step waits for it.
    ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetMainWindow()->IsReady(); }));
    EXPECT_TRUE(IsCertificateRegistrationRunning());
    CloseAndExit(app);
}

// The program launched at start runs before the token module is loaded and the first token
// event is handled, as when the start waited for it before building the window, also when it
// is slow to make its events.
TEST_F(TrevaloTest, TheCertificateRegistrationProgramRunsBeforeTheFirstTokenEvent)
{
    SetUpSlowCertificateRegistration("500");
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    CMainWindow* window = app->GetMainWindow();
    EXPECT_FALSE(window->IsReady());
    EXPECT_FALSE(app->GetTokenMonitor()->IsAlive());
    wxListCtrl* list = TokenList(app);
    bool runningAtFirstRow = false;
    ASSERT_TRUE(RunEventLoopUntil([&] {
        if (list->GetItemCount() == 0)
            return false;
        runningAtFirstRow = IsCertificateRegistrationRunning();
        return true;
    }));
    EXPECT_TRUE(runningAtFirstRow);
    EXPECT_TRUE(window->IsReady());
    CloseAndExit(app);
}

// A close that cannot be refused (what a terminate signal brings) while the start waits for a
// slow certificate-registration program ends the wait: the program ends without loading the token
// module after it, instead of holding the close for the rest of the wait.
TEST_F(TrevaloTest, AForcedCloseEndsTheWaitForTheCertificateRegistrationProgram)
{
    SetUpSlowCertificateRegistration("5000");
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    wxWeakRef<CMainWindow> window = app->GetMainWindow();
    bool closedInTheWait = false;
    wxTimer close;
    close.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        closedInTheWait = !window->IsReady() && wxEventLoopBase::GetActive()->IsYielding();
        window->Close(true);
    });
    // Due as the start-up step begins its wait, whatever the time the way there took.
    window->Bind(EVT_THREAD_MESSAGE, [&](CThreadEvent& event) {
        close.StartOnce(1);
        event.Skip();
    }, ID_EVT_APP_STARTED);
    EXPECT_TRUE(RunEventLoopUntil([&] { return !window; }));
    EXPECT_TRUE(closedInTheWait);
    EXPECT_FALSE(app->GetTokenMonitor()->IsAlive() || app->GetTokenMonitor()->HasEnded());
    app->OnExit();
}

TEST_F(TrevaloTest, LeavesARunningCertificateRegistrationProgramAlone)
{
    Sim("add-reader 'Reader A'");
    SeedMachineHive("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                    "\"CertificateRegistration\"=\"kept.exe\"\n");
    EventHandle running = nullptr;
    ASSERT_EQ(CreateNamedEvent(&running, kCertRegTerminateEvent), OS_OK);
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    EXPECT_EQ(GetSettings().ReadSettingString("kestrova.certreg.activated", ""), "kept.exe");
    CloseNamedEvent(running);
    EXPECT_FALSE(IsCertificateRegistrationRunning());
    CloseAndExit(app);
}

TEST_F(TrevaloTest, DoesNotStartTheCertificateRegistrationProgramWithoutItsRunEntry)
{
    Sim("add-reader 'Reader A'");
    TrevaloUnderTest app;
    ASSERT_TRUE(app->OnInit());
    EXPECT_FALSE(IsCertificateRegistrationRunning());
    CloseAndExit(app);
}

// How long the program may take to start or to end before it is taken for hung.
constexpr std::chrono::seconds kProgramLimit = HangLimit(std::chrono::seconds(60));

// Whether the process holds the named event open: its own descriptors tell, whichever other
// process holds the event too.
bool HoldsNamedEvent(pid_t process, const std::string& name)
{
    const std::vector<std::string> files = OpenFilesOf(process);
    return std::find(files.begin(), files.end(), platform::RuntimeRoot() + "/events/e-" + name) != files.end();
}

// Starts the program in a process of its own and waits until it has set itself up.
pid_t StartProgram()
{
    const std::string program = std::string(KESTROVA_BIN_DIR) + "/trevalo";
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    // The program's reader notification thread holds its event once the program has set itself
    // up. That the event exists says nothing of this program: another that holds it (a
    // registration program an earlier test started) makes it exist before this one has run a
    // line. It is waited for however long the start takes, unless the program has ended before.
    bool ended = false;
    const bool started = RunEventLoopUntil(
        [&] {
            const bool holds = HoldsNamedEvent(child, kCertRegReaderNotificationEvent);
            siginfo_t end {};
            ended = !holds && waitid(P_PID, child, &end, WEXITED | WNOHANG | WNOWAIT) == 0 && end.si_pid == child;
            return holds || ended;
        },
        kProgramLimit);
    EXPECT_TRUE(started && !ended);
    return child;
}

void ExpectCleanEndAfterTerminate(pid_t child)
{
    kill(child, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    RunEventLoopUntil([&] { return (ended = waitpid(child, &status, WNOHANG)) != 0; }, kProgramLimit);
    if (ended == 0) {
        ADD_FAILURE() << "the program did not end";
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return;
    }
    ASSERT_EQ(ended, child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TrevaloTest, TerminateSignalShutsTheProgramDownInOrder)
{
    Sim("add-reader 'Reader A'");
    ExpectCleanEndAfterTerminate(StartProgram());
}

// A module whose slot-event wait ignores finalisation keeps the monitor in it: the program still
// ends, and never unloads the module under the thread (which crashed it).
TEST_F(TrevaloTest, EndsWhenTheModuleNeverLeavesItsSlotEventWait)
{
    Sim("add-reader 'Reader A'");
    const std::string bin = KESTROVA_BIN_DIR;
    setenv("KESTROVA_LIBRARY_PATH", (bin + "/holding").c_str(), 1);
    setenv("KESTROVA_HOLD_TARGET", (bin + "/libquilmora.so").c_str(), 1);
    setenv("KESTROVA_HOLD_SLOT_EVENTS", "1", 1);
    ExpectCleanEndAfterTerminate(StartProgram());
}

}  // namespace
