#include <string>
#include <vector>

#include "app/tests/DemoRoad.h"
#include "app/tests/ProgramProcess.h"
#include "testing/WindowManager.h"

using namespace demo_road;

namespace {

// The program's window under a window manager, as on any desktop: the manager frames it with a
// title bar and places the frame.
class WindowPlaceRoads : public DemoRoadTest {};

// Where the X server has the window's own area (inside its frame), as "X=… Y=…".
std::string ScreenOrigin(const std::string& window)
{
    std::string geometry;
    RunTool("xdotool getwindowgeometry --shell " + window, &geometry);
    std::string origin;
    for (const char* name : {"X=", "Y="}) {
        const size_t at = geometry.find(std::string("\n") + name);
        if (at != std::string::npos)
            origin += geometry.substr(at + 1, geometry.find('\n', at + 1) - at - 1) + " ";
    }
    return origin;
}

// The window's place once the manager has framed and placed it: it holds still a while.
std::string SettledOrigin(const std::string& window)
{
    std::string origin = ScreenOrigin(window);
    int still = 0;
    Eventually(
        [&] {
            const std::string now = ScreenOrigin(window);
            still = now == origin ? still + 1 : 0;
            origin = now;
            return still >= 10;
        },
        std::chrono::seconds(30));
    return origin;
}

}  // namespace

// The window opens where it was closed, start after start. The place it keeps is its frame's: a
// place taken for the area inside the frame moves it down by the title bar's height and right by
// the border's width at every start.
TEST_F(WindowPlaceRoads, OpensWhereItWasClosedStartAfterStart)
{
    testing_support::WindowManager manager;
    ASSERT_TRUE(manager.IsOk());
    std::vector<std::string> origins;
    for (int start = 0; start < 3; ++start) {
        ProgramProcess program({});
        const std::string window = WaitForWindow("Varnholt");
        ASSERT_FALSE(window.empty()) << VisibleCaptions();
        origins.push_back(SettledOrigin(window));
        // A session's end closes the window as its close box does, and it keeps its place.
        EXPECT_EQ(program.Terminate(), 0);
    }
    EXPECT_EQ(origins[1], origins[0]);
    EXPECT_EQ(origins[2], origins[0]);
}
