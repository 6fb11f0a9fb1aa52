// The program's boxes and its main window under a window manager, as on any desktop: openbox
// frames every window with a title bar of its own buttons, places it, and gives the keyboard to each
// window that comes up and back to its parent when it goes.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/listctrl.h>

#include "app/tests/DemoRoad.h"
#include "app/tests/ProgramProcess.h"
#include "shell/MainMenus.h"
#include "shell/tests/AppUnderTest.h"
#include "testing/StoreLockHolder.h"
#include "testing/TimeLimits.h"
#include "testing/WindowManager.h"

using namespace demo_road;

namespace {

constexpr std::chrono::seconds kEndLimit = testing_support::HangLimit(std::chrono::seconds(15));
// Far longer than any road takes: the holder lets go of the store when the test says.
constexpr std::chrono::seconds kHoldLimit(300);
const std::string kMain = "Varnholt";
const std::string kWorking = "Working...";
const std::string kTokenObjects = "PKCS #11 Objects (Demo token)";
const std::string kEnrol = "Enrol Biometric(s)";
const std::string kDigitalIds = "Digital IDs";
// The demo's four tokens, one a row.
constexpr size_t kLastRow = 3;

// The sizes of the frame the window manager has put round a window, as it tells them.
struct Frame {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

std::optional<Frame> FrameOf(const std::string& window)
{
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 1"
    std::string output;
    if (RunTool("xprop -id " + window + " _NET_FRAME_EXTENTS", &output) != 0)
        return std::nullopt;
    const size_t at = output.find('=');
    Frame frame;
    if (at == std::string::npos ||
        std::sscanf(output.c_str() + at + 1, " %d, %d, %d, %d", &frame.left, &frame.right, &frame.top, &frame.bottom) != 4)
        return std::nullopt;
    return frame;
}

// Where a window's own area lies on the screen (inside its frame), and its size.
struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

std::ostream& operator<<(std::ostream& out, const Geometry& geometry)
{
    return out << geometry.width << "x" << geometry.height << " at " << geometry.x << "," << geometry.y;
}

std::optional<Geometry> GeometryOf(const std::string& window)
{
    std::string output;
    if (window.empty() || RunTool("xdotool getwindowgeometry --shell " + window, &output) != 0)
        return std::nullopt;
    Geometry geometry;
    const struct {
        const char* name;
        int* value;
    } fields[] = {{"\nX=", &geometry.x}, {"\nY=", &geometry.y}, {"\nWIDTH=", &geometry.width}, {"\nHEIGHT=", &geometry.height}};
    for (const auto& field : fields) {
        const size_t at = ("\n" + output).find(field.name);
        if (at == std::string::npos)
            return std::nullopt;
        *field.value = std::atoi(output.c_str() + at + std::string(field.name).size() - 1);
    }
    return geometry;
}

// The middle of one window lies over the middle of the other, as far as their frames let it: the
// toolkit places a window by its frame, whose sizes it may not know yet (it then places the window's
// own area where the frame should go, a title bar lower), and a box without a title bar stands over
// one with.
bool CentredOver(const Geometry& box, const Geometry& under)
{
    constexpr int kFrameRoom = 40;
    return std::abs(box.x + box.width / 2 - (under.x + under.width / 2)) <= kFrameRoom &&
           std::abs(box.y + box.height / 2 - (under.y + under.height / 2)) <= kFrameRoom;
}

// The keys go in again, each time once nothing stands over the window, until the window with that
// caption shows: after a login, busy boxes come and go and nothing on screen tells when the last
// has gone. The keys must do the same given once or twice.
bool PressUntilShown(const std::string& window, const std::string& keys, const std::string& caption)
{
    return Eventually(
        [&] {
            return !WindowShown("Enter PIN") && !WindowShown(kWorking) && PressKeys(window, keys) &&
                   !WaitForWindow(caption, std::chrono::seconds(2)).empty();
        },
        kRoadTimeout);
}

// Escape closes the window: given again until it has, as a box that has just gone may leave the
// window's keys nowhere for a moment, until the program falls idle.
bool CloseWithEscape(const std::string& window, const std::string& caption)
{
    return Eventually(
        [&] {
            return (!WindowShown(caption) || PressKeys(window, "Escape")) &&
                   Eventually([&] { return !WindowShown(caption); }, std::chrono::seconds(2));
        },
        kRoadTimeout);
}

// A command of the main window's menus: the keys that pick its row, the menu's key and the item's.
struct MenuCommand {
    std::string row;
    std::string menu;
    std::string item;
};

bool ChooseCommand(const std::string& window, const MenuCommand& command)
{
    return WaitForTokenRows(window) &&
           ChooseFromMenu([&] { return PressKeys(window, command.row + " " + command.menu); }, command.item,
                          MenuItemState::FollowsTheToken);
}

// The demo token's objects, opened from its row.
bool OpenTokenObjects(const std::string& window)
{
    return WaitForTokenRows(window) && PressKeys(window, "Home Return") && !WaitForWindow(kTokenObjects).empty();
}

// Another process holds the simulated store, and the readers' file and the demo token's have
// changed meanwhile: the module's next call reads them again and waits for the store (so does the
// simulator's own tool).
bool HoldTheDemoToken(std::optional<testing_support::StoreLockHolder>& holder)
{
    holder.reset();
    holder.emplace(kHoldLimit);
    const std::string store = std::string(std::getenv("KESTROVA_MACHINE_ROOT")) + "/sim/";
    return holder->Held() && utimensat(AT_FDCWD, (store + "readers").c_str(), nullptr, 0) == 0 &&
           utimensat(AT_FDCWD, (store + "tokens/44454D4F30303031.token").c_str(), nullptr, 0) == 0;
}

// One window manager for all the tests of a suite: each test starts a program of its own, and a
// manager's start takes a while on a loaded machine.
class WindowManagerRoads : public DemoRoadTest {
protected:
    static void SetUpTestSuite() { s_manager = std::make_unique<testing_support::WindowManager>(); }
    static void TearDownTestSuite() { s_manager.reset(); }

    static bool ManagerRuns() { return s_manager && s_manager->IsOk(); }

private:
    static std::unique_ptr<testing_support::WindowManager> s_manager;
};

std::unique_ptr<testing_support::WindowManager> WindowManagerRoads::s_manager;

// The rows fill in as the monitor reads each token; the first row stays selected all the while,
// where the last one ("Unknown Token", whose commands are mostly greyed) once ended selected.
TEST_F(WindowManagerRoads, EveryStartSelectsTheFirstRow)
{
    ASSERT_TRUE(ManagerRuns());
    for (int start = 0; start < 2; ++start) {
        ProgramProcess program({});
        const std::string window = WaitForWindow(kMain);
        // The command follows the selected row once the monitor has read its token.
        ASSERT_TRUE(ChooseCommand(window, {"", "alt+t", "s"})) << start << "; shown:" << VisibleCaptions();
        const std::string information = WaitForWindow("Token Information (Demo token)");
        ASSERT_FALSE(information.empty()) << start << "; shown:" << VisibleCaptions();
        ASSERT_TRUE(CloseWithEscape(information, "Token Information (Demo token)"));
        EXPECT_TRUE(Handled(window));
        EXPECT_EQ(SelectedTokenRow(window), std::optional<size_t>(0)) << start;
        EXPECT_EQ(program.Terminate(kEndLimit), 0);
    }
}

// Another program locks the demo token's PIN while the user works in another window: once the user
// is back in the program's window (the window manager makes it the active one), its row says
// "locked" and Unlock PIN is offered. No reader changed, and nothing asked the token in between.
TEST_F(WindowManagerRoads, APinLockedWhileTheUserWasAwayShowsOnTheirReturn)
{
    ASSERT_TRUE(ManagerRuns());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    CMainWindow* window = MainWindow();
    wxListCtrl* list = app_test::TokenList(app);
    ASSERT_TRUE(testing_support::Active(*window));
    {
        wxFrame elsewhere(nullptr, wxID_ANY, "Another Program");
        elsewhere.Show();
        ASSERT_TRUE(testing_support::Active(elsewhere));
        ASSERT_TRUE(LockDemoTokenPin());
        EXPECT_FALSE(app_test::HasRow(list, "Demo token", "locked"));
        window->Raise();
        ASSERT_TRUE(testing_support::Active(*window));
    }
    EXPECT_TRUE(testing_support::RunEventLoopUntil([&] { return app_test::HasRow(list, "Demo token", "locked"); }));
    list->SetItemState(list->FindItem(-1, "Demo token"), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_TRUE(testing_support::RunEventLoopUntil([&] { return window->GetMenuBar()->IsEnabled(ID_CMD_UNLOCK_PIN); }));
}

// A box over a write the user confirmed cannot be closed: it has no title bar, and so none of the
// close, maximise and minimise buttons the window manager puts on every title bar. The box over a
// read, which Cancel and its close box give up, has its title bar, wide enough for the title. Each
// stands over the window it belongs to, also over a dialog still being made.
TEST_F(WindowManagerRoads, ABoxShowsTheButtonsItsWorkAllowsOverItsWindow)
{
    ASSERT_TRUE(ManagerRuns());
    ProgramProcess program({});
    const std::string window = WaitForWindow(kMain);
    ASSERT_TRUE(OpenTokenObjects(window)) << VisibleCaptions();
    const std::string objects = WaitForWindow(kTokenObjects);
    ASSERT_TRUE(PressKeys(objects, "alt+p")) << VisibleCaptions();
    ASSERT_TRUE(PressKeys(WaitForWindow("Enter PIN"), "1 2 3 4 Return"));
    // The second row is "Demo data object".
    ASSERT_TRUE(PressUntilShown(objects, "Home Down alt+e", "Edit Label")) << VisibleCaptions();
    std::optional<testing_support::StoreLockHolder> holder;
    ASSERT_TRUE(HoldTheDemoToken(holder));
    ASSERT_TRUE(PressKeys(WaitForWindow("Edit Label"), "ctrl+a R o a d Return"));
    const std::string write = WaitForWindow(kWorking);
    ASSERT_FALSE(write.empty()) << VisibleCaptions();
    const std::optional<Frame> writeFrame = FrameOf(write);
    ASSERT_TRUE(writeFrame);
    EXPECT_EQ(writeFrame->top, writeFrame->left) << "the write's box has a title bar";
    const std::optional<Geometry> writeBox = GeometryOf(write);
    const std::optional<Geometry> objectsPlace = GeometryOf(objects);
    ASSERT_TRUE(writeBox && objectsPlace);
    EXPECT_TRUE(CentredOver(*writeBox, *objectsPlace)) << *writeBox << " over " << *objectsPlace;
    EXPECT_TRUE(holder->Release());
    ASSERT_TRUE(Eventually([] { return !WindowShown(kWorking); }, kRoadTimeout));
    ASSERT_TRUE(CloseWithEscape(objects, kTokenObjects));

    // Token Information reads the token while its dialog is still being made. The rows are all
    // there: counting them would wait for the store too.
    ASSERT_TRUE(HoldTheDemoToken(holder));
    ASSERT_TRUE(ChooseFromMenu([&] { return PressKeys(window, "Home alt+t"); }, "s", MenuItemState::FollowsTheToken));
    const std::string read = WaitForWindow(kWorking);
    ASSERT_FALSE(read.empty()) << VisibleCaptions();
    const std::optional<Frame> readFrame = FrameOf(read);
    ASSERT_TRUE(readFrame);
    EXPECT_GT(readFrame->top, readFrame->left) << "the read's box has no title bar";
    const std::optional<Geometry> readBox = GeometryOf(read);
    const std::optional<Geometry> mainPlace = GeometryOf(window);
    ASSERT_TRUE(readBox && mainPlace);
    EXPECT_TRUE(CentredOver(*readBox, *mainPlace)) << *readBox << " over " << *mainPlace;
    EXPECT_TRUE(holder->Release());
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

// After a PIN prompt and the dialog under it have gone (each is hidden before it is destroyed,
// which leaves the toolkit without the frame's sizes), Enrol Biometric(s) opens over the main
// window as large as it opened first, its keys in the PUK field: the PUK typed there enrols.
TEST_F(WindowManagerRoads, EveryBoxOpensOverItsParentAtItsOwnSizeWhateverCameBefore)
{
    ASSERT_TRUE(ManagerRuns());
    ProgramProcess program({});
    const std::string window = WaitForWindow(kMain);
    const MenuCommand enrol{"Home Down Down", "alt+t", "e"};
    ASSERT_TRUE(ChooseCommand(window, enrol));
    const std::optional<Geometry> first = GeometryOf(WaitForWindow(kEnrol));
    ASSERT_TRUE(first) << VisibleCaptions();
    ASSERT_TRUE(CloseWithEscape(WaitForWindow(kEnrol), kEnrol));

    ASSERT_TRUE(OpenTokenObjects(window)) << VisibleCaptions();
    const std::string objects = WaitForWindow(kTokenObjects);
    ASSERT_TRUE(PressKeys(objects, "alt+p")) << VisibleCaptions();
    ASSERT_TRUE(CloseWithEscape(WaitForWindow("Enter PIN"), "Enter PIN"));
    ASSERT_TRUE(CloseWithEscape(objects, kTokenObjects));

    ASSERT_TRUE(ChooseCommand(window, enrol));
    const std::string again = WaitForWindow(kEnrol);
    const std::optional<Geometry> second = GeometryOf(again);
    ASSERT_TRUE(second) << VisibleCaptions();
    EXPECT_EQ(second->width, first->width);
    EXPECT_EQ(second->height, first->height);
    const std::optional<Geometry> under = GeometryOf(window);
    ASSERT_TRUE(under);
    EXPECT_TRUE(CentredOver(*first, *under)) << *first << " over " << *under;
    EXPECT_TRUE(CentredOver(*second, *under)) << *second << " over " << *under;
    ASSERT_TRUE(PressKeys(again, "1 2 3 4 5 6 7 8 alt+e"));
    EXPECT_FALSE(WaitForWindow("Information").empty()) << "the PUK did not go into its field; shown:" << VisibleCaptions();
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

// Whether that window is on screen. Asked of the window itself: a search by caption comes back
// empty whenever some other window (a busy box that ends) goes away while it looks.
bool OnScreen(const std::string& window)
{
    std::string output;
    return RunTool("xwininfo -id " + window, &output) == 0 && output.find("Map State: IsViewable") != std::string::npos;
}

// A command's dialog whose wait the user closes with the window manager (its close box, Alt+F4).
struct CloseDuringAWait {
    const char* name;
    // The dialog, open, with the input that starts the wait still to come.
    std::string dialog;
    std::function<bool(const std::string& window)> open;
    // The input that makes the dialog wait for the store another process holds.
    std::function<bool(const std::string& dialog)> wait;
    // What the wait did, looked at once the dialog has gone.
    std::function<void()> check;
};

std::ostream& operator<<(std::ostream& out, const CloseDuringAWait& road)
{
    return out << road.name;
}

class WindowManagerCloseRoads : public WindowManagerRoads, public testing::WithParamInterface<CloseDuringAWait> {};

// The toolkit drops a close while the dialog takes no input; the program hears it all the same, and
// once the wait has ended the dialog closes as its own Close would close it. The program runs on.
TEST_P(WindowManagerCloseRoads, AClosedDialogClosesOnceItsWaitHasEnded)
{
    ASSERT_TRUE(ManagerRuns());
    const CloseDuringAWait& road = GetParam();
    ProgramProcess program({});
    const std::string window = WaitForWindow(kMain);
    ASSERT_TRUE(road.open(window)) << VisibleCaptions();
    const std::string dialog = WaitForWindow(road.dialog);
    std::optional<testing_support::StoreLockHolder> holder;
    ASSERT_TRUE(HoldTheDemoToken(holder));
    ASSERT_TRUE(road.wait(dialog));
    ASSERT_FALSE(WaitForWindow(kWorking).empty()) << VisibleCaptions();
    ASSERT_TRUE(AskToClose(dialog));
    EXPECT_TRUE(OnScreen(dialog)) << "the dialog went under its wait";
    EXPECT_TRUE(holder->Release());
    EXPECT_TRUE(Eventually([&] { return !OnScreen(dialog); }, kRoadTimeout)) << "the close was lost";
    EXPECT_TRUE(Handled(window));
    EXPECT_TRUE(WindowShown(kMain));
    EXPECT_EQ(program.WaitForExit(std::chrono::milliseconds(0)), -1) << "the program ended";
    road.check();
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WindowManagerCloseRoads,
    testing::Values(
        // A write: the label of "Demo data object", the second row once the private objects are listed.
        CloseDuringAWait{"EditLabel", kTokenObjects,
                         [](const std::string& window) {
                             return OpenTokenObjects(window) &&
                                    PressKeys(WaitForWindow(kTokenObjects), "alt+p") &&
                                    PressKeys(WaitForWindow("Enter PIN"), "1 2 3 4 Return") &&
                                    PressUntilShown(WaitForWindow(kTokenObjects), "Home Down alt+e", "Edit Label");
                         },
                         [](const std::string&) { return PressKeys(WaitForWindow("Edit Label"), "ctrl+a R o a d Return"); },
                         [] { EXPECT_NE(SimObjects("DEMO0001").find("\"Road\""), std::string::npos) << SimObjects("DEMO0001"); }},
        // A read: the trust chain of the demo token's digital ID, the last row.
        CloseDuringAWait{"TrustChain", kDigitalIds,
                         [](const std::string& window) { return ChooseCommand(window, {"", "alt+d", "s"}); },
                         [](const std::string& dialog) { return PressKeys(dialog, "End"); }, [] {}}),
    [](const testing::TestParamInfo<CloseDuringAWait>& info) { return std::string(info.param.name); });

// How many certificates the token holds, as the simulator lists them.
size_t Certificates(const std::string& serial)
{
    const std::string objects = SimObjects(serial);
    size_t count = 0;
    for (size_t at = objects.find("  certificate  "); at != std::string::npos; at = objects.find("  certificate  ", at + 1))
        ++count;
    return count;
}

// A command of several waits, each behind a box of its own: Import Trust Chain opens a session,
// logs in, reads the token, imports and reports. The dialog closed during the login stays until the
// whole command has ended, as its own Close (greyed meanwhile) would have waited: the report comes
// over it, and the dialog goes once the report has been answered.
TEST_F(WindowManagerRoads, ADialogClosedDuringOneWaitOfACommandClosesOnceTheCommandHasEnded)
{
    ASSERT_TRUE(ManagerRuns());
    ProgramProcess program({});
    const std::string window = WaitForWindow(kMain);
    ASSERT_TRUE(ChooseCommand(window, {"", "alt+d", "s"})) << VisibleCaptions();
    const std::string dialog = WaitForWindow(kDigitalIds);
    // The last row is the demo token's digital ID, whose root only the user's store holds.
    ASSERT_TRUE(PressUntilShown(dialog, "End alt+i", "Enter PIN")) << VisibleCaptions();
    const size_t certificates = Certificates("DEMO0001");
    std::optional<testing_support::StoreLockHolder> holder;
    ASSERT_TRUE(HoldTheDemoToken(holder));
    ASSERT_TRUE(PressKeys(WaitForWindow("Enter PIN"), "1 2 3 4 Return"));
    ASSERT_FALSE(WaitForWindow(kWorking).empty()) << VisibleCaptions();
    ASSERT_TRUE(AskToClose(dialog));
    EXPECT_TRUE(holder->Release());
    const std::string report = WaitForWindow("Information");
    ASSERT_FALSE(report.empty()) << VisibleCaptions();
    EXPECT_TRUE(OnScreen(dialog)) << "the dialog went before its command had ended";
    EXPECT_EQ(Certificates("DEMO0001"), certificates + 1) << SimObjects("DEMO0001");
    ASSERT_TRUE(PressKeys(report, "Return"));
    EXPECT_TRUE(Eventually([&] { return !OnScreen(dialog); }, kRoadTimeout)) << "the close was lost";
    EXPECT_TRUE(Handled(window));
    EXPECT_EQ(program.WaitForExit(std::chrono::milliseconds(0)), -1) << "the program ended";
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

// A command of the main window, run to its end or left with Escape.
struct CommandRun {
    const char* name;
    MenuCommand command;
    // Each window in turn, by its caption, and the keys that answer it.
    std::vector<std::pair<std::string, std::string>> answers;
};

std::ostream& operator<<(std::ostream& out, const CommandRun& run)
{
    return out << run.name;
}

class MainWindowKeysRoads : public WindowManagerRoads, public testing::WithParamInterface<CommandRun> {};

// Once the command has ended, the token list takes the keys again, as it did before: End, Home,
// and Tab (the list is the window's only control) then Down. They once did nothing until a click.
TEST_P(MainWindowKeysRoads, TheListTakesKeysAfterTheCommand)
{
    ASSERT_TRUE(ManagerRuns());
    const CommandRun& run = GetParam();
    ProgramProcess program({});
    const std::string window = WaitForWindow(kMain);
    ASSERT_TRUE(ChooseCommand(window, run.command)) << VisibleCaptions();
    for (const auto& [caption, keys] : run.answers) {
        ASSERT_TRUE(PressKeys(WaitForWindow(caption), keys)) << caption << "; shown:" << VisibleCaptions();
        ASSERT_TRUE(Eventually([&] { return !WindowShown(caption); }, kRoadTimeout)) << caption;
    }
    ASSERT_TRUE(Handled(window));
    const struct {
        const char* keys;
        size_t row;
    } moves[] = {{"End", kLastRow}, {"Home", 0}, {"Tab Down", 1}};
    for (const auto& move : moves) {
        ASSERT_TRUE(PressKeys(window, move.keys));
        EXPECT_TRUE(Eventually([&] { return SelectedTokenRow(window) == move.row; }, std::chrono::seconds(5)))
            << move.keys << ": row " << (SelectedTokenRow(window) ? std::to_string(*SelectedTokenRow(window)) : "none");
    }
    EXPECT_EQ(program.Terminate(kEndLimit), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MainWindowKeysRoads,
    testing::Values(
        CommandRun{"ChangePin", {"Home", "alt+t", "c"}, {{"Change PIN", "Escape"}}},
        CommandRun{"ChangePinToItsEnd",
                   {"Home", "alt+t", "c"},
                   {{"Change PIN", "1 2 3 4 Tab 5 6 7 8 Tab 5 6 7 8 Return"}, {"Information", "Return"}}},
        CommandRun{"ChangePuk", {"Home", "alt+t", "h"}, {{"Change PUK", "Escape"}}},
        CommandRun{"ChangeSignaturePin", {"Home", "alt+t", "g"}, {{"Change Signature PIN", "Escape"}}},
        CommandRun{"ChangePinTimeout", {"Home", "alt+t", "t"}, {{"Change PIN Timeout", "Escape"}}},
        CommandRun{"WipeToken", {"Home", "alt+t", "w"}, {{"Wipe Token", "Escape"}}},
        CommandRun{"InitialiseToken", {"Home Down", "alt+t", "i"}, {{"Initialise Token", "Escape"}}},
        CommandRun{"UnknownJavaCard", {"End", "alt+t", "q"}, {{"Unknown Java Card", "Escape"}}}),
    [](const testing::TestParamInfo<CommandRun>& info) { return std::string(info.param.name); });

}  // namespace
