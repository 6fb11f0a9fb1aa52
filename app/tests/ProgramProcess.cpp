#include "app/tests/ProgramProcess.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

#include "app/tests/DemoRoad.h"
#include "testing/TimeLimits.h"

extern char** environ;

namespace demo_road {

namespace {

// The caption as an anchored extended regular expression, as xdotool matches names.
std::string CaptionPattern(const std::string& caption)
{
    std::string pattern = "^";
    for (char c : caption) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

// The first window id that xdotool printed; empty when it printed none (only complaints).
std::string FirstWindow(const std::string& output)
{
    // xdotool's complaints about a window that went away while it looked (a busy box) come among
    // the ids it lists: the first line that is an id is the window.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            return line;
    return std::string();
}

// Windows come and go far less often than a search takes: a search that keeps dying means the
// X server itself is failing.
constexpr int kSearchAttempts = 100;

// The windows that xdotool's search with these options lists. The search dies of an X error,
// listing nothing, when a window it looks at goes away meanwhile (a busy box that ends, a menu
// that closes): it is made again, or a window on screen would read as gone.
std::set<std::string> SearchWindows(const std::string& options)
{
    std::string output;
    for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
        RunTool("xdotool search --onlyvisible " + options, &output);
        if (output.find("X Error") == std::string::npos)
            break;
    }
    std::set<std::string> windows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (!FirstWindow(line).empty())
            windows.insert(line);
    return windows;
}

// How long a tool may wait for the X server or a window: only a hang takes longer.
constexpr std::chrono::seconds kToolLimit = testing_support::HangLimit(std::chrono::seconds(30));

// xdotool with a limit that only catches a hang of its own (a window that never takes the focus).
std::string XdoTool()
{
    return "timeout " + std::to_string(kToolLimit.count()) + " xdotool ";
}

const std::string kBusyBox = "Working...";

// How long a menu may take to come up or to close on a key; a late menu is closed and opened again.
constexpr std::chrono::seconds kMenuLimit = testing_support::HangLimit(std::chrono::seconds(10));

// A window on screen now that was not among these before; empty when none.
std::string NewWindow(const std::set<std::string>& before)
{
    for (const std::string& window : VisibleWindows())
        if (before.count(window) == 0)
            return window;
    return std::string();
}

bool Shown(const std::string& window)
{
    return VisibleWindows().count(window) != 0;
}

// The window that holds the keyboard focus: the one whose menu is open, while it is.
std::string FocusedWindow()
{
    std::string output;
    RunTool("xdotool getwindowfocus", &output);
    return FirstWindow(output);
}

// The main window's token list: its label column, from below its header (past the rows' icons)
// to the list's empty part, room for six rows. It ends above the status line also when a window
// manager's frame takes its room from the window's.
struct Strip {
    int left;
    int top;
    int width;
    int height;
};
constexpr Strip kTokenLabels{24, 52, 200, 160};

// Each line of that strip of the window squeezed to one pixel, top to bottom, as "#RRGGBB".
std::vector<std::string> LineColours(const std::string& window, int left, int top, int width, int height)
{
    // As "0,Y: (R,G,B)  #RRGGBB  name" a line.
    std::string output;
    const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(left) + "+" +
                             std::to_string(top);
    if (RunTool("import -silent -window " + window + " miff:- | convert - -crop " + crop + " +repage -scale 1x" +
                    std::to_string(height) + "! -depth 8 txt:-",
                &output) != 0)
        return {};
    std::vector<std::string> colours;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (const size_t hash = line.find('#'); line.rfind("0,", 0) == 0 && hash != std::string::npos)
            colours.push_back(line.substr(hash, 7));
    return colours;
}

// The first and last line of each band of drawing down a strip's lines. The strip ends below the
// last line that anything is drawn on: its last line is the background.
std::vector<std::pair<size_t, size_t>> Bands(const std::vector<std::string>& colours)
{
    std::vector<std::pair<size_t, size_t>> bands;
    for (size_t i = 0; i < colours.size(); ++i) {
        if (colours[i] == colours.back())
            continue;
        if (i == 0 || colours[i - 1] == colours.back())
            bands.emplace_back(i, i);
        else
            bands.back().second = i;
    }
    return bands;
}

}  // namespace

bool Answers(const std::string& window)
{
    return !window.empty() &&
           RunTool(Quote(BinPath("kestrova-x-ping")) + " " + window + " " + std::to_string(kToolLimit.count())) == 0;
}

bool AskToClose(const std::string& window)
{
    return !window.empty() && RunTool(Quote(BinPath("kestrova-x-ping")) + " " + window + " " +
                                      std::to_string(kToolLimit.count()) + " close") == 0;
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

ProgramProcess::ProgramProcess(const std::vector<std::string>& arguments) : ProgramProcess(BinPath("trevalo"), arguments)
{
}

ProgramProcess::ProgramProcess(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // A process group of its own, as a shell gives each job: what the terminal sends to its job
    // (Ctrl+C) reaches the program's group and not the test.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        m_pid = -1;
        return;
    }
    if (posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) != 0 ||
        posix_spawnattr_setpgroup(&attributes, 0) != 0 ||
        posix_spawn(&m_pid, argv[0], nullptr, &attributes, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawnattr_destroy(&attributes);
}

ProgramProcess::~ProgramProcess()
{
    if (m_pid <= 0)
        return;
    if (Terminate() == -1 && m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

int ProgramProcess::WaitForExit()
{
    return WaitForExit(kRoadTimeout);
}

int ProgramProcess::WaitForExit(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_pid > 0) {
        int status = 0;
        const pid_t ended = waitpid(m_pid, &status, WNOHANG);
        if (ended == m_pid) {
            m_pid = -1;
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (ended < 0 || std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return m_exitCode;
}

int ProgramProcess::Terminate()
{
    return Terminate(kRoadTimeout);
}

int ProgramProcess::Terminate(std::chrono::milliseconds limit)
{
    return Signal(SIGTERM, limit);
}

int ProgramProcess::Signal(int signal, std::chrono::milliseconds limit)
{
    if (m_pid > 0)
        kill(m_pid, signal);
    return WaitForExit(limit);
}

int ProgramProcess::SignalGroup(int signal, std::chrono::milliseconds limit)
{
    if (m_pid > 0)
        kill(-m_pid, signal);
    return WaitForExit(limit);
}

bool ProgramProcess::WaitsForAFileLock() const
{
    // Each thread's "syscall" names first the system call it is blocked in.
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(m_pid) + "/task", error)) {
        std::ifstream call(task.path() / "syscall");
        long number = -1;
        if (call >> number && number == SYS_flock)
            return true;
    }
    return false;
}

std::string WaitForWindow(const std::string& caption)
{
    return WaitForWindow(caption, kRoadTimeout);
}

std::string WaitForWindow(const std::string& caption, std::chrono::seconds limit)
{
    // A search ends early, without an id, when a window it looks at goes away meanwhile: it is
    // made again until the window shows or the limit is reached.
    const std::string search = "timeout " + std::to_string(limit.count()) +
                               " xdotool search --sync --onlyvisible --name " + Quote(CaptionPattern(caption));
    std::string window;
    Eventually(
        [&] {
            std::string output;
            RunTool(search, &output);
            window = FirstWindow(output);
            return !window.empty();
        },
        limit);
    return window;
}

bool WindowShown(const std::string& caption)
{
    return WindowCount(caption) != 0;
}

size_t WindowCount(const std::string& caption)
{
    return SearchWindows("--name " + Quote(CaptionPattern(caption))).size();
}

std::set<std::string> VisibleWindows()
{
    // The top-level windows are the root's children: no window manager frames them.
    return SearchWindows("--maxdepth 1 --name ''");
}

std::string VisibleCaptions()
{
    std::string captions;
    for (const std::string& window : VisibleWindows()) {
        std::string name;
        RunTool("xdotool getwindowname " + window, &name);
        captions += " \"" + name.substr(0, name.find('\n')) + "\"";
    }
    return captions;
}

size_t DrawnBands(const std::string& window, int left, int top, int width, int height)
{
    return Bands(LineColours(window, left, top, width, height)).size();
}

bool WaitForTokenRows(const std::string& window)
{
    std::string output;
    RunTool(Quote(BinPath("kestrova-sim")) + " list", &output);
    size_t tokens = 0;
    for (size_t at = output.find("\"  token "); at != std::string::npos; at = output.find("\"  token ", at + 1))
        ++tokens;
    return WaitForTokenRows(window, tokens);
}

bool WaitForTokenRows(const std::string& window, size_t rows)
{
    return Eventually(
        [&] {
            return DrawnBands(window, kTokenLabels.left, kTokenLabels.top, kTokenLabels.width, kTokenLabels.height) ==
                   rows;
        },
        kRoadTimeout);
}

std::optional<size_t> SelectedTokenRow(const std::string& window)
{
    const std::vector<std::string> labels =
        LineColours(window, kTokenLabels.left, kTokenLabels.top, kTokenLabels.width, kTokenLabels.height);
    // Right of the labels, a row's line is drawn only where the row is highlighted.
    const std::vector<std::string> beside =
        LineColours(window, kTokenLabels.left + kTokenLabels.width + 20, kTokenLabels.top, 1, kTokenLabels.height);
    const std::vector<std::pair<size_t, size_t>> rows = Bands(labels);
    for (size_t row = 0; row < rows.size(); ++row) {
        const size_t middle = (rows[row].first + rows[row].second) / 2;
        if (middle < beside.size() && beside[middle] != beside.back())
            return row;
    }
    return std::nullopt;
}

bool ChooseFromMenu(const std::function<bool()>& open, const std::string& itemKey, MenuItemState item)
{
    const std::set<std::string> before = VisibleWindows();
    const auto deadline = std::chrono::steady_clock::now() + kRoadTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!open())
            return false;
        // A menu is mapped while the key or click that opens it is handled.
        Answers(FocusedWindow());
        std::string menu;
        Eventually([&] { return !(menu = NewWindow(before)).empty(); }, kMenuLimit);
        // A chosen item closes its menu before its command runs: a menu still there once the key
        // has been handled did not take it (its item still disabled).
        bool refused = false;
        if (!menu.empty() && PressKeys(itemKey)) {
            Answers(FocusedWindow());
            if (Eventually([&] { return !Shown(menu); }, kMenuLimit))
                return true;
            refused = true;
        }
        // The menu did not come, or its item did not take the key: what has opened meanwhile is
        // closed before the menu's key is pressed again. The item's key has not landed, so the
        // keys that open the menu again (a row picked again, the menu's own key) do nothing twice.
        for (std::string opened; !(opened = NewWindow(before)).empty();) {
            PressKeys("Escape");
            if (!Eventually([&] { return !Shown(opened); }, kMenuLimit))
                return false;
        }
        if (refused && item == MenuItemState::AlwaysEnabled)
            return false;
    }
    return false;
}

bool Handled(const std::string& window)
{
    // A busy box is mapped before the handler that shows it yields: when the program answers, the
    // box of the key just handled is on screen. Its window takes no keys until it has gone.
    return Answers(window) && Eventually([] { return !WindowShown(kBusyBox); }, kRoadTimeout);
}

bool PressKeys(const std::string& window, const std::string& keys)
{
    if (!Handled(window) || RunTool(XdoTool() + "windowfocus --sync " + window) != 0)
        return false;
    std::istringstream actions(keys);
    bool first = true;
    for (std::string key; actions >> key; first = false)
        if ((!first && !Handled(window)) || RunTool(XdoTool() + "key --clearmodifiers " + key) != 0)
            return false;
    return true;
}

bool PressKeysIntoBusyBox(const std::string& box, const std::string& keys)
{
    return Answers(box) && RunTool(XdoTool() + "windowfocus --sync " + box) == 0 &&
           RunTool(XdoTool() + "key --clearmodifiers " + keys) == 0;
}

bool PressKeys(const std::string& keys)
{
    return RunTool(XdoTool() + "key --clearmodifiers " + keys) == 0;
}

bool ClickInWindow(const std::string& window, int x, int y, int button)
{
    if (window.empty())
        return false;
    return RunTool(XdoTool() + "mousemove --window " + window + " --sync " + std::to_string(x) + " " +
                   std::to_string(y) + " click " + std::to_string(button)) == 0;
}

bool ClickAt(int x, int y, int button, int count)
{
    return RunTool(XdoTool() + "mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
                   " click --repeat " + std::to_string(count) + " --delay 100 " + std::to_string(button)) == 0;
}

}  // namespace demo_road
