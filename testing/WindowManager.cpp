#include "testing/WindowManager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <wx/toplevel.h>

#include "testing/GuiTest.h"
#include "testing/TimeLimits.h"

// Last: its macros (None, Bool, Status) would take the names of the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace testing_support {

namespace {

bool g_redirectRefused = false;

int NoteRefusal(Display*, XErrorEvent* error)
{
    g_redirectRefused = g_redirectRefused || error->error_code == BadAccess;
    return 0;
}

// Whether a window manager runs on the display: only one client may redirect what the root's
// children ask for, and that client is the window manager.
bool WindowManagerRuns()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    g_redirectRefused = false;
    XErrorHandler previous = XSetErrorHandler(NoteRefusal);
    XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return g_redirectRefused;
}

}  // namespace

bool Active(wxTopLevelWindow& window)
{
    if (RunEventLoopUntil([&] { return window.IsActive(); }, std::chrono::milliseconds(2000)))
        return true;
    window.Raise();
    return RunEventLoopUntil([&] { return window.IsActive(); });
}

WindowManager::WindowManager()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<std::string> args = {"openbox", "--sm-disable"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&m_process, "openbox", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_process = -1;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + HangLimit(std::chrono::milliseconds(20000));
    while (!(m_ok = WindowManagerRuns()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

WindowManager::~WindowManager()
{
    if (m_process <= 0)
        return;
    kill(m_process, SIGTERM);
    int status = 0;
    waitpid(m_process, &status, 0);
}

}  // namespace testing_support
