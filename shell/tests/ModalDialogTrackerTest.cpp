// A box ended while another loop runs above its own: a Close pressed while the dialog's refresh
// still waits on the token, a token event that ends a dialog under its own message box.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "shell/EventLoopWait.h"
#include "shell/ModalDialogTracker.h"
#include "testing/GuiTest.h"
#include "testing/TimeLimits.h"

namespace {

using testing_support::GuiTest;

class ModalDialogTrackerTest : public GuiTest {
protected:
    // Shows the box with `inside` called in its loop; whether its ShowModal returned on its own.
    // A loop that never returns is ended after the hang limit, so that the test can fail.
    bool ShowModalReturns(wxDialog& box, const std::function<void()>& inside)
    {
        bool rescued = false;
        wxTimer hang;
        hang.Bind(wxEVT_TIMER, [&rescued](wxTimerEvent&) {
            rescued = true;
            wxEventLoopBase::GetActive()->Exit(wxID_ABORT);
        });
        hang.StartOnce(static_cast<int>(testing_support::HangLimit(std::chrono::milliseconds(20000)).count()));
        testing_support::RunModal(box, inside);
        hang.Stop();
        return !rescued;
    }

    CModalDialogTracker m_tracker;
};

TEST_F(ModalDialogTrackerTest, ABoxEndedDuringAWaitOverItsLoopLeavesItWhenTheWaitEnds)
{
    wxDialog box(nullptr, wxID_ANY, "Box");
    bool endedInTheWait = false;
    const bool returned = ShowModalReturns(box, [&] {
        bool closed = false;
        box.CallAfter([&] {
            endedInTheWait = WaitLoopIsRunning();
            box.EndModal(wxID_CANCEL);
            closed = true;
        });
        EXPECT_TRUE(WaitInEventLoop([&closed] { return closed; }));
    });
    EXPECT_TRUE(endedInTheWait);
    EXPECT_TRUE(returned) << "the box was hidden, but its loop ran on";
    EXPECT_EQ(box.GetReturnCode(), wxID_CANCEL);
    EXPECT_EQ(m_tracker.Innermost(), nullptr);
}

TEST_F(ModalDialogTrackerTest, ABoxEndedUnderAnotherBoxLeavesItsLoopWhenThatOneHasLeft)
{
    wxDialog under(nullptr, wxID_ANY, "Under");
    const bool returned = ShowModalReturns(under, [&] {
        wxDialog over(&under, wxID_ANY, "Over");
        testing_support::RunModal(over, [&] {
            under.EndModal(wxID_OK);
            over.EndModal(wxID_CANCEL);
        });
    });
    EXPECT_TRUE(returned) << "the box under the other was hidden, but its loop ran on";
    EXPECT_EQ(under.GetReturnCode(), wxID_OK);
}

// The usual end is left as it is: a box ended in its own loop, and a wait in a box that goes on.
TEST_F(ModalDialogTrackerTest, ABoxThatStaysOpenAfterAWaitKeepsItsLoop)
{
    wxDialog box(nullptr, wxID_ANY, "Box");
    bool openAfterTheWait = false;
    const bool returned = ShowModalReturns(box, [&] {
        EXPECT_TRUE(PauseInEventLoop(10));
        openAfterTheWait = box.IsModal();
        box.EndModal(wxID_OK);
    });
    EXPECT_TRUE(openAfterTheWait);
    EXPECT_TRUE(returned);
    EXPECT_EQ(box.GetReturnCode(), wxID_OK);
}

}  // namespace
