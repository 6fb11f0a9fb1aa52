#include "testing/WindowManager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <wx/toplevel.h>

#include "testing/GuiTest.h"
#include "testing/TempRoots.h"

extern char** environ;

namespace testing_support {

namespace {

// Marked on the root window by the manager's start-up command, which runs once it manages every
// window: a window that comes up earlier may be left as it is.
constexpr const char* kReadyMark = "KESTROVA_WINDOW_MANAGER_READY";

bool ManagerRunning()
{
    return RunCommand(std::string("xprop -root ") + kReadyMark + " 2>/dev/null | grep -q '= 1'") == 0;
}

// A manager that was ended leaves its marks on the root, which would pass for the next one's.
void ForgetManager()
{
    RunCommand(std::string("xprop -root -remove ") + kReadyMark + " 2>/dev/null");
    RunCommand("xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null");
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
    ForgetManager();
    std::vector<std::string> args = {"openbox", "--sm-disable", "--startup",
                                     std::string("xprop -root -f ") + kReadyMark + " 8i -set " + kReadyMark + " 1"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // It reports the desktop menu it finds missing; nothing of it is the test's.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&m_process, "openbox", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_process = -1;
        return;
    }
    m_running = RunEventLoopUntil(ManagerRunning);
}

WindowManager::~WindowManager()
{
    if (m_process <= 0)
        return;
    kill(m_process, SIGTERM);
    int status = 0;
    waitpid(m_process, &status, 0);
    ForgetManager();
}

}  // namespace testing_support
