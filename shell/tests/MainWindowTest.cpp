#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "core/ThreadEvent.h"
#include "shell/MainMenus.h"
#include "shell/MessageDialog.h"
#include "shell/tests/AppUnderTest.h"

using namespace testing_support;
using namespace app_test;

namespace {

const std::string kProduct = "[" + PRODUCT_KEY_32 + "]\n";
// The token file of serial "0001" is named by the serial in hexadecimal.
const std::string kAliceFile = "30303031";

bool Contains(const std::vector<wxString>& labels, const wxString& text)
{
    return std::any_of(labels.begin(), labels.end(), [&](const wxString& label) { return label.Contains(text); });
}

ExpectDialog<CMessageDialog> Warning(const wxString& text)
{
    return ExpectDialog<CMessageDialog>([text](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), "Warning");
        EXPECT_TRUE(Contains(Labels(&box), text)) << text;
        return wxID_OK;
    });
}

// A token-aware dialog that a command has open: it counts the token events it receives.
class TokenAwareDialog : public wxDialog {
public:
    TokenAwareDialog() : wxDialog(nullptr, wxID_ANY, "Token Information")
    {
        Bind(EVT_THREAD_MESSAGE, [this](CThreadEvent&) { ++received; }, ID_EVT_SLOT_CHANGED);
    }
    int received = 0;
};

// The monitor posts a change event when it has read the slot and another when it has read the
// token; the window reads the record as it is when the event arrives, so a token read quickly
// shows its final state on both. A notice for that state comes once or twice.

class MainWindowTest : public GuiTest {
protected:
    void SetUp() override
    {
        Sim("add-reader 'Reader A'");
        Sim("add-reader 'Reader B'");
    }

    static void InsertAlice() { Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'"); }
    bool ShowsRow(const wxString& name, const wxString& status)
    {
        return RunEventLoopUntil([&] { return HasRow(TokenList(app), name, status); });
    }

    TrevaloUnderTest app;
};

TEST_F(MainWindowTest, WarnsWhenThePinIsAboutToExpire)
{
    SeedMachineHive(kProduct + "\"PinValidityDayPeriod\"=dword:00000005\n");
    InsertAlice();
    ASSERT_TRUE(app->OnInit());
    wxTEST_DIALOG(EXPECT_TRUE(ShowsRow("Alice", "operational")),
                  Warning("please change the PIN."), Warning("please change the PIN.").Optional());
    CloseAndExit(app);
}

TEST_F(MainWindowTest, ExpiredPinShowsAsExpiredWithItsWarning)
{
    SeedMachineHive(kProduct + "\"PinValidityDayPeriod\"=dword:00000005\n");
    InsertAlice();
    ASSERT_TRUE(EditSimPin(kAliceFile, 2, "lastChange", "20000101"));
    ASSERT_TRUE(app->OnInit());
    wxTEST_DIALOG(EXPECT_TRUE(ShowsRow("Alice", "expired")),
                  Warning("The PIN has expired, you must change the PIN."),
                  Warning("The PIN has expired, you must change the PIN.").Optional());
    EXPECT_EQ(Rows(TokenList(app))[0].icon, ROW_ICON_LOCKED);
    CloseAndExit(app);
}

TEST_F(MainWindowTest, LockedTokenNoticeWhenTheSettingAsksForIt)
{
    SeedMachineHive(kProduct + "\"ShowDialogOnTokenLocked\"=dword:00000001\n");
    InsertAlice();
    ASSERT_TRUE(EditSimPin(kAliceFile, 2, "triesLeft", "0"));
    ASSERT_TRUE(EditSimPin(kAliceFile, 1, "triesLeft", "0"));
    ASSERT_TRUE(app->OnInit());
    const ExpectDialog<CMessageDialog> notice([](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), "Token locked");
        EXPECT_TRUE(Contains(Labels(&box), "You locked your PIN and PUK\nThe digital certificates on this token cannot be used anymore."));
        return wxID_OK;
    });
    wxTEST_DIALOG(EXPECT_TRUE(ShowsRow("Alice", "locked")), notice,
                  notice.Optional());
    EXPECT_EQ(Rows(TokenList(app))[0].icon, ROW_ICON_LOCKED);
    CloseAndExit(app);
}

// A close that cannot be refused (the terminate signal) while a box is open over the window:
// the box ends first, and the window goes only once the box itself has gone.
TEST_F(MainWindowTest, ForcedCloseWhileABoxIsOpenEndsTheBoxFirst)
{
    InsertAlice();
    ASSERT_TRUE(app->OnInit());
    ASSERT_TRUE(ShowsRow("Alice", "operational"));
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
    EXPECT_TRUE(RunEventLoopUntil([&] { return !window; }));
    EXPECT_TRUE(app->GetTokenMonitor()->HasEnded());
    app->OnExit();
}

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

}  // namespace
