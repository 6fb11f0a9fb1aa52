#pragma once

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/listctrl.h>
#include <wx/weakref.h>

#include "core/CertificateRegistration.h"
#include "core/OsHelpers.h"
#include "core/TokenMonitor.h"
#include "core/tests/SimTokens.h"
#include "platform/Registry.h"
#include "shell/EventLoopWait.h"
#include "shell/MainWindow.h"
#include "shell/Trevalo.h"
#include "testing/ChildProcesses.h"
#include "testing/GuiTest.h"
#include "testing/TimeLimits.h"

// Helpers of the tests that run the application object on the simulated module.
namespace app_test {

using namespace testing_support;

inline void Sim(const std::string& arguments)
{
    ASSERT_EQ(RunSim(arguments), 0) << arguments;
}

// The certificate registration program that a normal start launches outlives the program, as it
// does for a user; a test ends it so that no instance is left behind. One still waiting out its
// start's delay would make its events in a later test's time: it is ended by its process.
inline void StopCertificateRegistration()
{
    EventHandle terminate = nullptr;
    if (IsCertificateRegistrationRunning() && OpenNamedEvent(&terminate, kCertRegTerminateEvent) == OS_OK) {
        SignalNamedEvent(terminate);
        CloseNamedEvent(terminate);
    }
    // Its events go with it, and the process that started it reaps it: the next test must find
    // neither.
    const auto limit = std::chrono::steady_clock::now() + HangLimit(std::chrono::seconds(20));
    while (IsCertificateRegistrationRunning() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const pid_t starting : RunningChildrenNamed("sarnevik"))
        kill(starting, SIGTERM);
    while (!RunningChildrenNamed("sarnevik").empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

inline void SeedMachineHive(const std::string& text)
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

inline std::vector<Row> Rows(wxListCtrl* list)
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

inline bool HasRow(wxListCtrl* list, const wxString& name, const wxString& status)
{
    for (const Row& row : Rows(list))
        if (row.name == name && row.status == status)
            return true;
    return false;
}

inline wxListCtrl* TokenList(TrevaloUnderTest& app)
{
    return FindControlByName<wxListCtrl>(app->GetMainWindow(), "listCtrl");
}

// Closes the window as the user does and lets the toolkit finish. The monitor must have ended
// by itself when shut-down finalised the module, not been given up. A call that a wait of the test
// cut short and that still runs keeps the module loaded: the program's end would end this whole
// process with it, so the end waits for the call, as the tests' module reset does.
inline void CloseAndExit(TrevaloUnderTest& app)
{
    wxWeakRef<CMainWindow> window = app->GetMainWindow();
    ASSERT_TRUE(RunEventLoopUntil([&] { return window->IsReady(); }));
    window->Close();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !window; }));
    const CTokenMonitor* monitor = app->GetTokenMonitor();
    if (!monitor) {
        // It is still inside the module, and the toolkit's clean-up would wait for it for ever.
        ADD_FAILURE() << "the shut-down gave the token monitor up: the program's end ends this test process";
        app->OnExit();
        return;
    }
    EXPECT_TRUE(monitor->HasEnded());
    ASSERT_TRUE(RunEventLoopUntil([] { return !ModuleCallsStillRunning(); }, HangLimit(std::chrono::seconds(60))));
    app->OnExit();
}

}  // namespace app_test
