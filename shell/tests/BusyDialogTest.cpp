#include <wx/frame.h>
#include <wx/statbmp.h>
#include <wx/artprov.h>
#include <wx/utils.h>

#include <cstdlib>

#include "platform/ToolkitSymbols.h"
#include "shell/BusyDialog.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

class BusyDialogTest : public GuiTest {};

// Whether the X server has the box mapped, asked of the server itself.
bool BoxOnScreen()
{
    return std::system("xdotool search --onlyvisible --name '^Working\\.\\.\\.$' >/dev/null 2>&1") == 0;
}

// Waits until the X server has handled every request the toolkit made and sent back its notices.
void SyncWithTheServer()
{
    using DefaultDisplay = void* (*)();
    using Sync = void (*)(void*);
    const auto display = platform::LookupToolkit<DefaultDisplay>("gdk_display_get_default");
    const auto sync = platform::LookupToolkit<Sync>("gdk_display_sync");
    ASSERT_TRUE(display && sync);
    sync(display());
}

TEST_F(BusyDialogTest, ShowsTheMessageWithTheInformationIcon)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner", wxPoint(50, 50), wxSize(500, 400));
    CBusyDialog busy(&frame);
    EXPECT_FALSE(busy.IsShown());
    EXPECT_EQ(busy.GetTitle(), "Working...");
    EXPECT_EQ(Labels(&busy), std::vector<wxString>{" "});
    EXPECT_TRUE(SamePixels(FindControls<wxStaticBitmap>(&busy).at(0)->GetBitmap(),
                           wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_OTHER)));
    const wxString message = "Searching for private objects on the token, please wait...";
    busy.SetMessage(message);
    EXPECT_FALSE(busy.IsShown());
    EXPECT_EQ(Labels(&busy), std::vector<wxString>{message});
    auto* text = FindControlByLabel<wxStaticText>(&busy, message);
    EXPECT_GE(busy.GetClientSize().GetWidth(), text->GetSize().GetWidth());
    const wxPoint centre = busy.GetRect().GetPosition() + busy.GetSize() / 2;
    const wxPoint frameCentre = frame.GetRect().GetPosition() + frame.GetSize() / 2;
    EXPECT_NEAR(centre.x, frameCentre.x, 2);
    EXPECT_NEAR(centre.y, frameCentre.y, 2);
}

TEST_F(BusyDialogTest, UserCannotCloseIt)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner");
    frame.Show();
    auto* busy = new CBusyDialog(&frame);
    busy->SetMessage("Working hard");
    busy->Show();
    EXPECT_FALSE(busy->HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(busy->HasFlag(wxSYSTEM_MENU));
    // The window manager's close request (Alt+F4, the title bar) and Escape.
    EXPECT_FALSE(busy->Close());
    Keyboard(busy).Press(WXK_ESCAPE);
    ProcessPendingEvents();
    EXPECT_TRUE(busy->IsShown());
    busy->Hide();
    busy->Destroy();
}

// A pin-pad login the user cancels at once shows the box and hides it before the X server's
// notice of the first show comes back. The box must stay hidden and show again next time.
TEST_F(BusyDialogTest, ABoxHiddenAtOnceStaysHiddenAndShowsAgain)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner");
    frame.Show();
    auto* busy = new CBusyDialog(&frame);
    for (int round = 0; round < 3; ++round) {
        busy->SetMessage("Waiting for external authentication...");
        busy->Show();
        busy->Hide();
        // The server's map and unmap notices have come back once a round trip to it has ended;
        // the loop then runs a while to handle them.
        SyncWithTheServer();
        RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_FALSE(busy->IsShown()) << "round " << round;
        EXPECT_FALSE(BoxOnScreen()) << "round " << round;
        busy->Show();
        EXPECT_TRUE(RunEventLoopUntil(BoxOnScreen)) << "round " << round;
        EXPECT_TRUE(busy->IsShown());
        busy->Hide();
        EXPECT_TRUE(RunEventLoopUntil([] { return !BoxOnScreen(); })) << "round " << round;
    }
    busy->Destroy();
}

TEST_F(BusyDialogTest, CursorOffEndsEveryLevel)
{
    CBusyDialog::SetBusyCursor(true);
    CBusyDialog::SetBusyCursor(true);
    wxBeginBusyCursor();
    EXPECT_TRUE(wxIsBusy());
    CBusyDialog::SetBusyCursor(false);
    EXPECT_FALSE(wxIsBusy());
    CBusyDialog::SetBusyCursor(false);
    EXPECT_FALSE(wxIsBusy());
}

}  // namespace
