#include <wx/frame.h>

#include "shell/BusyBox.h"
#include "shell/BusyDialog.h"
#include "shell/CommandBusyBox.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

class CommandBusyBoxTest : public GuiTest {};

// The busy boxes on screen by their own record.
std::vector<CBusyDialog*> ShownBoxes()
{
    std::vector<CBusyDialog*> shown;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* box = dynamic_cast<CBusyDialog*>(window); box && box->IsShown())
            shown.push_back(box);
    return shown;
}

// What the toolkit sends when the X server's notice of a box's showing comes in.
void NoticeOfShowing(wxWindow& box)
{
    wxShowEvent shown(box.GetId(), true);
    shown.SetEventObject(&box);
    box.HandleWindowEvent(shown);
}

// The toolkit tells of a box's showing late: once a window manager has framed it (the command's
// own box among them), and when the notice of a box that has gone meanwhile comes after it went
// (the box of a read just given up). Neither is another box taking over: the command's box stays
// over its wait, and gives way only to a box that another wait shows.
TEST_F(CommandBusyBoxTest, StaysThroughLateNoticesOfShowingUntilAnotherBoxShows)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner", wxPoint(50, 50), wxSize(500, 400));
    frame.Show();
    auto* givenUp = new CBusyDialog(&frame, ModuleCallKind::MayBeGivenUp);
    givenUp->Show();
    givenUp->Hide();
    {
        const CCommandBusyBox command(&frame, "Reading the token...");
        const std::vector<CBusyDialog*> before = ShownBoxes();
        ASSERT_EQ(before.size(), 1u);
        CBusyDialog* own = before.front();
        for (CBusyDialog* late : {own, givenUp}) {
            NoticeOfShowing(*late);
            EXPECT_EQ(ShownBoxes(), before) << (late == own ? "its own box" : "the box given up");
        }
        const CBusyBox worker(&frame, "Searching for public objects...", ModuleCallKind::MayBeGivenUp);
        const std::vector<CBusyDialog*> after = ShownBoxes();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_NE(after.front(), own);
    }
    givenUp->Destroy();
    ProcessPendingEvents();
}

}  // namespace
