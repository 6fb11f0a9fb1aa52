// A wait given up while another process holds the simulated store: what the abandoned call does
// once the store is free changes nothing the module keeps for the program.
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include <wx/app.h>
#include <wx/listctrl.h>

#include "app/tests/DemoRoad.h"
#include "app/tests/ProgramProcess.h"
#include "core/CryptokiLibrary.h"
#include "shell/EventLoopWait.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "testing/StoreLockHolder.h"

using namespace demo_road;

namespace {

class GivingUpRoads : public DemoRoadTest {
protected:
    // The sessions the program has open on the token in the slot, as the module counts them.
    static CK_ULONG OpenSessions(CK_SLOT_ID slot)
    {
        CK_TOKEN_INFO info {};
        if (GetCryptokiLibrary()->GetFunctionList()->C_GetTokenInfo(slot, &info) != CKR_OK)
            return CK_UNAVAILABLE_INFORMATION;
        return info.ulSessionCount;
    }

    // The command chosen on the token's row as the menu does, the road going on while it waits
    // behind its busy box: Choose waits for the command's end or its first dialog.
    void ChooseWithoutWaiting(const wxString& tokenLabel, int command)
    {
        long row = wxNOT_FOUND;
        OnGui([&] {
            wxListCtrl* list = app_test::TokenList(app);
            row = list->FindItem(-1, tokenLabel);
            if (row != wxNOT_FOUND)
                list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                   wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        });
        ASSERT_NE(row, wxNOT_FOUND) << tokenLabel;
        wxTheApp->CallAfter([this, command] {
            wxCommandEvent chosen(wxEVT_MENU, command);
            chosen.SetEventObject(MainWindow());
            MainWindow()->ProcessWindowEvent(chosen);
        });
    }

    bool CallsStillRunning()
    {
        bool running = true;
        OnGui([&] { running = ModuleCallsStillRunning(); });
        return running;
    }
};

// The token objects dialog opens its session while another process holds the store, and the
// user cancels the busy box: the dialog does not open, and the session that the module opens
// once the store is free is closed again.
TEST_F(GivingUpRoads, ASessionOpenedAfterItsWaitWasGivenUpIsClosed)
{
    Road([&] {
        CK_SLOT_ID slot = 0;
        OnGui([&] {
            wxListCtrl* list = app_test::TokenList(app);
            slot = static_cast<CK_SLOT_ID>(list->GetItemData(list->FindItem(-1, "Demo token")));
        });
        testing_support::StoreLockHolder holder(std::chrono::seconds(300));
        ASSERT_TRUE(holder.Held());
        // The module reads the readers and the token afresh, under the store's lock, before it
        // opens the session.
        const std::string store = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim";
        for (const std::string& changed : {store + "/readers", store + "/tokens/44454D4F30303031.token"}) {
            ASSERT_EQ(utimensat(AT_FDCWD, changed.c_str(), nullptr, 0), 0) << changed;
        }
        ASSERT_NO_FATAL_FAILURE(ChooseWithoutWaiting("Demo token", ID_CMD_SHOW_TOKEN_OBJECTS));
        WaitForDialog("Working...").Press(wxID_CANCEL);
        EXPECT_TRUE(holder.Release());
        ASSERT_TRUE(Eventually([&] { return !CallsStillRunning(); }, kRoadTimeout)) << "the opening never ended";
        EXPECT_TRUE(Eventually([&] { return OpenSessions(slot) == 0; }, kRoadTimeout))
            << OpenSessions(slot) << " sessions open";
        WaitUntilIdle();
    });
}

}  // namespace
