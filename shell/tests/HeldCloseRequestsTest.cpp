#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "shell/BusyBox.h"
#include "shell/MessageDialog.h"
#include "shell/ModalDialogTracker.h"
#include "shell/tests/CallWaitingFor.h"
#include "testing/GuiTest.h"
#include "testing/TempRoots.h"
#include "testing/TimeLimits.h"

using namespace testing_support;

namespace {

class HeldCloseRequestsTest : public GuiTest {};

// The X id of the visible window with that caption, as the X server knows it.
std::string WindowId(const std::string& caption)
{
    const std::string output = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/x-window.txt";
    const std::string limit = std::to_string(HangLimit(std::chrono::seconds(20)).count());
    RunCommand("timeout " + limit + " xdotool search --sync --onlyvisible --name '^" + caption + "$' >" + output);
    std::string id = ReadTextFile(output);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
        id.pop_back();
    return id;
}

// A command of a dialog that waits twice, each time behind a box of its own, and reports between
// the two; the window manager asks the dialog to close during the first wait (kestrova-x-ping,
// which returns once the program has handled the request). The dialog stays through the report and
// the second wait, and closes once the command has returned, as its own Close would then.
TEST_F(HeldCloseRequestsTest, AClosedDialogClosesOnceItsWholeCommandHasEnded)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner");
    frame.Show();
    const CModalDialogTracker boxes;
    wxDialog dialog(&frame, wxID_ANY, "Command", wxDefaultPosition, wxSize(300, 200));
    std::optional<bool> shownAtTheReport;
    std::optional<bool> shownInTheSecondWait;
    bool commandEnded = false;
    const auto command = [&] {
        const std::string id = WindowId("Command");
        const auto release = std::make_shared<std::atomic<bool>>(false);
        std::future<int> closed;
        // Asked once the first wait runs: the box's constructor shows the box before it.
        wxTimer ask;
        ask.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (closed.valid() || !WaitsRunning())
                return;
            closed = std::async(std::launch::async, [id, release] {
                const int said = RunCommand(std::string(KESTROVA_BIN_DIR) + "/kestrova-x-ping " + id + " " +
                                            std::to_string(HangLimit(std::chrono::seconds(10)).count()) + " close");
                *release = true;
                return said;
            });
        });
        ask.Start(10);
        EXPECT_EQ(CallBehindBusyBox<int>(&dialog, "First step...", ModuleCallKind::EndsOnlyWithTheProgram,
                                         CallWaitingFor(release)),
                  7);
        ask.Stop();
        ASSERT_TRUE(closed.valid());
        EXPECT_EQ(closed.get(), 0);
        CMessageDialog report(&dialog, "Information", "The first step is done.", wxOK);
        RunModal(report, [&] {
            shownAtTheReport = dialog.IsShown();
            report.EndModal(wxID_OK);
        });
        EXPECT_EQ(CallBehindBusyBox<int>(&dialog, "Second step...", ModuleCallKind::MayBeGivenUp, [] { return 7; }), 7);
        shownInTheSecondWait = dialog.IsShown() && dialog.IsModal();
        commandEnded = true;
    };
    EXPECT_EQ(RunModal(dialog, command), wxID_CANCEL);
    EXPECT_TRUE(commandEnded);
    EXPECT_EQ(shownAtTheReport, true) << "the dialog went before the command's report";
    EXPECT_EQ(shownInTheSecondWait, true) << "the dialog went before the command's last wait";
}

}  // namespace
