#include "testing/PrivateDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/TimeLimits.h"

extern char** environ;

namespace testing_support {

namespace {

constexpr int kStartTimeoutMs = HangLimit(std::chrono::milliseconds(20000)).count();

// Reads the display number the server writes once it accepts connections.
std::string ReadDisplayNumber(int fd)
{
    std::string number;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, kStartTimeoutMs) <= 0)
            return std::string();
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return std::string();
        if (c == '\n')
            return number;
        number += c;
    }
}

}  // namespace

PrivateDisplay::PrivateDisplay()
{
    if (const char* chosen = std::getenv("KESTROVA_TEST_DISPLAY")) {
        setenv("DISPLAY", chosen, 1);
        m_ok = true;
        return;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    constexpr int kChildFd = 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kChildFd);
    // The server reports every display number it finds taken while it looks for a free one.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A descriptor the server kept would keep its other end waiting: a death test's parent
    // reads its child's status pipe until every holder has closed it.
    posix_spawn_file_actions_addclosefrom_np(&actions, kChildFd + 1);
    // -terminate ends the server once its last client is gone, also when the test process
    // ends without unwinding (std::exit in a death test, a crash).
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(kChildFd), "-screen", "0", "1280x1024x24",
                                     "-nolisten", "tcp", "-terminate"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&m_server, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    const std::string number = spawned == 0 ? ReadDisplayNumber(pipeFds[0]) : std::string();
    close(pipeFds[0]);
    if (spawned != 0) {
        m_server = -1;
        std::fprintf(stderr, "cannot start Xvfb for the GUI tests\n");
        return;
    }
    if (number.empty()) {
        std::fprintf(stderr, "Xvfb did not report its display\n");
        return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    m_ok = true;
}

PrivateDisplay::~PrivateDisplay()
{
    if (m_server <= 0)
        return;
    kill(m_server, SIGTERM);
    int status = 0;
    waitpid(m_server, &status, 0);
}

}  // namespace testing_support
