#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <wx/listctrl.h>

#include "app/tests/DemoRoad.h"
#include "app/tests/ProgramProcess.h"
#include "shell/MainMenus.h"

using namespace demo_road;

namespace {

// The token list as the user works it: a row opened with the keyboard or the mouse, and the
// rows' pop-up menu. Keys and clicks come through the X server, as the user's do.
class TokenListRoads : public DemoRoadTest {
protected:
    // The main window's X window, once the program shows it.
    std::string MainWindowId() { return WaitForWindow("Varnholt"); }

    // Selects the token's row as a click does and gives the list the keyboard focus.
    void SelectRow(const wxString& label)
    {
        OnGui([&] {
            wxListCtrl* list = app_test::TokenList(app);
            const long row = list->FindItem(-1, label);
            ASSERT_NE(row, wxNOT_FOUND) << label;
            list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                               wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            list->SetFocus();
        });
    }

    // The middle of the token's row on the screen, once the row shows that label.
    wxPoint RowOnScreen(const wxString& label)
    {
        const auto deadline = std::chrono::steady_clock::now() + kRoadTimeout;
        std::optional<wxPoint> point;
        wxString rows;
        while (!point && std::chrono::steady_clock::now() < deadline) {
            OnGui([&] {
                wxListCtrl* list = app_test::TokenList(app);
                const long row = list->FindItem(-1, label);
                wxRect rect;
                if (row != wxNOT_FOUND && list->GetItemRect(row, rect))
                    point = list->ClientToScreen(wxPoint(rect.x + 40, rect.y + rect.height / 2));
                rows.clear();
                for (long i = 0; i < list->GetItemCount(); ++i)
                    rows += list->GetItemText(i) + "; ";
            });
            if (!point)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(point) << "no row \"" << label << "\" in " << rows;
        return point.value_or(wxPoint());
    }

    // The dialog that opening the row brought up: it shows that token; the user closes it.
    void ExpectDialogAndClose(const wxString& caption)
    {
        Dialog dialog = WaitForDialog(caption);
        if (dialog.IsOk())
            dialog.Press(dialog.Title().StartsWith("Initialise") ? wxID_CANCEL : wxID_OK);
        WaitUntilIdle();
    }
};

TEST_F(TokenListRoads, EnterOpensTheObjectsOfAnInitialisedToken)
{
    Road([&] {
        SelectRow("Demo token");
        EXPECT_TRUE(PressKeys(MainWindowId(), "Return"));
        ExpectDialogAndClose("PKCS #11 Objects (Demo token)");
    });
}

TEST_F(TokenListRoads, SpaceOpensTheObjectsOfAnInitialisedToken)
{
    Road([&] {
        SelectRow("Biometric token");
        EXPECT_TRUE(PressKeys(MainWindowId(), "space"));
        ExpectDialogAndClose("PKCS #11 Objects (Biometric token)");
    });
}

TEST_F(TokenListRoads, DoubleClickOnABlankTokenOffersToInitialiseIt)
{
    Road([&] {
        const wxPoint row = RowOnScreen("Blank Token");
        EXPECT_TRUE(ClickAt(row.x, row.y, 1, 2));
        ExpectDialogAndClose("Initialise Token");
    });
}

// Without the initialise command a blank token can only be looked at.
TEST_F(TokenListRoads, DoubleClickOnABlankTokenShowsItsInformationWithoutTheInitialiseCommand)
{
    app_test::SeedMachineHive("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Actions]\n"
                              "\"InitTokenAction\"=dword:00000000\n");
    Road([&] {
        const wxPoint row = RowOnScreen("Blank Token");
        EXPECT_TRUE(ClickAt(row.x, row.y, 1, 2));
        ExpectDialogAndClose("Token Information (Blank Token)");
    });
}

// A right click on a row that is not selected: the pop-up's command acts on that row's token.
TEST_F(TokenListRoads, PopUpMenuActsOnTheClickedRow)
{
    Road([&] {
        SelectRow("Demo token");
        auto opened = std::make_shared<std::atomic<bool>>(false);
        OnGui([&] {
            MainWindow()->Bind(wxEVT_MENU_OPEN, [opened](wxMenuEvent& event) {
                *opened = true;
                event.Skip();
            });
        });
        const wxPoint row = RowOnScreen("Biometric token");
        // "&Show Token Info...": its mnemonic chooses it.
        EXPECT_TRUE(ChooseFromMenu([&] { return ClickAt(row.x, row.y, 3, 1); }, "s", MenuItemState::FollowsTheToken));
        ASSERT_TRUE(*opened) << "no pop-up menu";
        ExpectDialogAndClose("Token Information (Biometric token)");
        OnGui([&] {
            EXPECT_EQ(app_test::TokenList(app)->GetItemText(
                          app_test::TokenList(app)->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)),
                      "Biometric token");
        });
    });
}

}  // namespace
