#pragma once

// The program as a user starts it from a shell: the real binary in a process (and a process group)
// of its own, on the test's display and in the test's environment (the demo's). Its windows
// belong to another process, so the test finds them by caption and types and clicks into them
// through the X server (xdotool), as a user's keyboard and mouse do; the same input reaches the
// windows of the program that a road runs in the test's own process.
//
//   ProgramProcess program({"vantrosk"});
//   const std::string window = WaitForWindow("Vantrosk");
//   PressKeys(window, "alt+i");
//   PressKeys(WaitForWindow("Information"), "Return");
//   EXPECT_EQ(program.WaitForExit(), 0);

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace demo_road {

class ProgramProcess {
public:
    // Starts build/bin/trevalo with these arguments after the program name.
    explicit ProgramProcess(const std::vector<std::string>& arguments);
    // Starts that copy of the program instead.
    ProgramProcess(const std::string& program, const std::vector<std::string>& arguments);
    // A program that is still running is ended (SIGTERM, then SIGKILL).
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // Waits for the program to end by itself: its exit code; -1 when it did not end within the
    // limit (a step's timeout when none is given) or was ended by a signal.
    int WaitForExit();
    int WaitForExit(std::chrono::milliseconds limit);
    // Asks the program to end as a session's end does (SIGTERM) and waits for it.
    int Terminate();
    int Terminate(std::chrono::milliseconds limit);
    // Sends the signal (Ctrl+C's SIGINT, a closed terminal's SIGHUP) and waits for the end.
    int Signal(int signal, std::chrono::milliseconds limit);
    // The same to the program's process group, which it leads, as a terminal sends Ctrl+C's to
    // its job.
    int SignalGroup(int signal, std::chrono::milliseconds limit);
    // Whether a thread of the program waits for a file lock (flock) right now: for the simulated
    // store another process holds.
    bool WaitsForAFileLock() const;

private:
    pid_t m_pid = -1;
    int m_exitCode = -1;
};

// Another process's windows give no sign but their state on the X server: it is looked at until
// the condition holds (true), or until the limit has passed (false).
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit);
// The id of a visible top-level window whose caption is exactly this text; empty when none
// appears in time (a step's timeout when no limit is given).
std::string WaitForWindow(const std::string& caption);
std::string WaitForWindow(const std::string& caption, std::chrono::seconds limit);
// True while a visible top-level window has this caption.
bool WindowShown(const std::string& caption);
// How many visible top-level windows have this caption.
size_t WindowCount(const std::string& caption);
// The ids of the visible top-level windows, menus and pop-ups included.
std::set<std::string> VisibleWindows();
// The captions of the visible top-level windows, quoted, for a failure's message.
std::string VisibleCaptions();
// How many bands of drawing lie down that strip of the window, one under the other: the rows of
// a list whose text the strip crosses, as far as the list's background shows between them. The
// strip ends on the background.
size_t DrawnBands(const std::string& window, int left, int top, int width, int height);
// The rows come from the token monitor after the main window has shown, one at a time, once it
// has read each token: keys that pick a row ("Home Down", "End") or a command that acts on the
// tokens wait until every token in a reader has its row, as the list shows it.
bool WaitForTokenRows(const std::string& window);
// The main window's token row drawn highlighted (the selection): its index, top to bottom;
// nothing when no row is.
std::optional<size_t> SelectedTokenRow(const std::string& window);
// Whether a menu item may rightly stay disabled for a while: the token commands are, from the
// window's start until the token monitor has read the token they act on. Every other item (Exit
// above all) is enabled whenever its window takes input.
enum class MenuItemState { AlwaysEnabled, FollowsTheToken };

// Opens a menu (open presses its key, "alt+d", or clicks the right mouse button), waits until it is
// on screen and presses the item's key into it ("x"); true once the menu has closed on the item.
// A menu that comes late is closed with Escape and opened again: no key goes into a menu that is
// not there yet, and none toggles it. So is one whose item does not take the key (it is still
// disabled) when the item follows the token; for any other item that is a failure.
bool ChooseFromMenu(const std::function<bool()>& open, const std::string& itemKey, MenuItemState item);
// True once the program that owns the window has handled every event that reached it so far, a
// busy box of its on screen or not: it answers.
bool Answers(const std::string& window);
// Asks the window to close as a window manager does (its close box, Alt+F4: WM_DELETE_WINDOW);
// true once the program that owns it has handled the request, or has destroyed the window.
bool AskToClose(const std::string& window);
// True once the program that owns the window has handled all the input and other events that
// reached it so far (a key pressed before has gone through its handlers), and no busy box of its
// is on screen.
bool Handled(const std::string& window);
// Gives the window the keyboard focus once the program has handled its showing, and presses the
// keys, in xdotool's names ("Return", "alt+i", "Tab", "space"), one at a time: each goes in once
// the program has handled the one before, so a key never meets a state that the one before has
// yet to make (a button it enables, the control it moves the focus to). What the last key brings
// is for the caller to wait for. False when the window cannot be reached.
bool PressKeys(const std::string& window, const std::string& keys);
// Gives a busy box the keyboard focus once its program answers, and presses the keys into it.
bool PressKeysIntoBusyBox(const std::string& box, const std::string& keys);
// Presses the keys into whatever holds the keyboard now (an open menu).
bool PressKeys(const std::string& keys);
// Clicks the mouse button at that point of the window (its own coordinates).
bool ClickInWindow(const std::string& window, int x, int y, int button);
// Moves the pointer to the screen position and clicks the mouse button (1 left, 3 right)
// count times in a row (2: a double-click).
bool ClickAt(int x, int y, int button, int count);

}  // namespace demo_road
