#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <memory>
#include <string>

#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/weakref.h>

#include "core/CertificateRegistration.h"
#include "core/CryptokiLibrary.h"
#include "core/OsHelpers.h"
#include "core/Settings.h"
#include "core/TokenMonitor.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/Trevalo.h"
#include "core/tests/SimTokens.h"
#include "testing/GuiTest.h"
#include "testing/SoftHsmModule.h"

using namespace testing_support;

namespace {

void Sim(const std::string& arguments)
{
    ASSERT_EQ(RunSim(arguments), 0) << arguments;
}

void SeedMachineHive(const std::string& text)
{
    std::string error;
    ASSERT_EQ(platform::RegistryImportText(RegistryFile(text), &error), 0u) << error;
}

// The application object of a normal start, made beside the test harness's own: the toolkit
// keeps one application instance, and that stays the harness's.
class TrevaloUnderTest {
public:
    TrevaloUnderTest() : m_harness(wxApp::GetInstance())
    {
        m_app = std::make_unique<CTrevalo>();
        wxApp::SetInstance(m_harness);
        static char program[] = "trevalo";
        static char* arguments[] = {program, nullptr};
        m_app->argc = 1;
        m_app->argv.Init(1, arguments);
    }
    ~TrevaloUnderTest()
    {
        m_app.reset();
        wxApp::SetInstance(m_harness);
    }
    CTrevalo* operator->() const { return m_app.get(); }

private:
    wxAppConsole* m_harness;
    std::unique_ptr<CTrevalo> m_app;
};

struct Row {
    wxString name;
    wxString status;
    int icon;
    bool selected;
};

std::vector<Row> Rows(wxListCtrl* list)
{
    std::vector<Row> rows;
    for (long i = 0; i < list->GetItemCount(); ++i) {
        wxListItem item;
        item.SetId(i);
        item.SetColumn(0);
        item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_IMAGE);
        list->GetItem(item);
        rows.push_back({item.GetText(), list->GetItemText(i, 1), item.GetImage(),
                        (list->GetItemState(i, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) != 0});
    }
    return rows;
}

bool HasRow(wxListCtrl* list, const wxString& name, const wxString& status)
{
    for (const Row& row : Rows(list))
        if (row.name == name && row.status == status)
            return true;
    return false;
}

class TrevaloTest : public GuiTest {
protected:
    void TearDown() override
    {
        if (IsCertificateRegistrationRunning()) {
            EventHandle terminate = nullptr;
            OpenNamedEvent(&terminate, kCertRegTerminateEvent);
            SignalNamedEvent(terminate);
            CloseNamedEvent(terminate);
        }
        GuiTest::TearDown();
    }

    // Closes the window as the user does and lets the toolkit finish. The monitor must have
    // ended by itself when shut-down finalised the module, not been killed.
    static void CloseAndExit(TrevaloUnderTest& app)
    {
        wxWeakRef<CMainWindow> window = app->GetMainWindow();
        ASSERT_TRUE(RunEventLoopUntil([&] { return window->IsReady(); }));
        window->Close();
        EXPECT_TRUE(RunEventLoopUntil([&] { return !window; }));
        EXPECT_TRUE(app->GetTokenMonitor()->HasEnded());
        app->OnExit();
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
    EXPECT_TRUE(IsCertificateRegistrationRunning());
    EXPECT_EQ(GetSettings().ReadSettingString("kestrova.certreg.activated", ""), "sarnevik.exe");
    CloseAndExit(app);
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

TEST_F(TrevaloTest, TerminateSignalShutsTheProgramDownInOrder)
{
    Sim("add-reader 'Reader A'");
    const std::string program = std::string(KESTROVA_BIN_DIR) + "/trevalo";
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    // The reader notification thread's event exists once the program has set itself up.
    const bool started = RunEventLoopUntil([] {
        EventHandle notification = nullptr;
        const bool open = OpenNamedEvent(&notification, kCertRegReaderNotificationEvent) == OS_OK;
        CloseNamedEvent(notification);
        return open;
    });
    EXPECT_TRUE(started);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
