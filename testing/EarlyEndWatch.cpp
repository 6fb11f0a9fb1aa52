#include "testing/EarlyEndWatch.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

// The framework's name for the file it makes as its run starts and removes once the run is done.
constexpr const char* kPrematureExitFile = "TEST_PREMATURE_EXIT_FILE";

// The close signals that reach this process alone (a kill by process id) go on to the tests.
constexpr int kPassedOn[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

volatile pid_t g_tests = 0;

void PassOn(int signal)
{
    if (g_tests > 0)
        kill(g_tests, signal);
}

bool IsDeathTestChild(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0)
            return true;
    return false;
}

std::string TemporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrova-tests-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

int WaitFor(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

// The child's end, as this process's own: a signal's end is the same signal's, without a core
// of this process (the child left its own).
[[noreturn]] void EndAs(int status, bool endedEarly)
{
    std::fflush(nullptr);
    if (status != -1 && WIFSIGNALED(status)) {
        const rlimit noCore {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    if (status == -1 || !WIFEXITED(status))
        _exit(1);
    if (WEXITSTATUS(status) == 0 && endedEarly) {
        std::fprintf(stderr, "The test program ended with exit code 0 before its last test had finished.\n");
        _exit(1);
    }
    _exit(WEXITSTATUS(status));
}

}  // namespace

void WatchForAnEarlyEnd(int argc, char** argv)
{
    if (std::getenv(kPrematureExitFile) || IsDeathTestChild(argc, argv))
        return;
    const std::string folder = TemporaryFolder();
    if (folder.empty()) {
        std::perror("the test program's temporary folder");
        _exit(1);
    }
    const std::string file = folder + "/running";
    setenv(kPrematureExitFile, file.c_str(), 1);
    std::fflush(nullptr);
    const pid_t watcher = getpid();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        _exit(1);
    }
    if (child == 0) {
        // A runner that kills this process at its limit (SIGKILL, which is not passed on) ends the
        // tests with it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != watcher)
            _exit(1);
        return;
    }
    g_tests = child;
    struct sigaction passOn {};
    passOn.sa_handler = PassOn;
    sigemptyset(&passOn.sa_mask);
    for (int signal : kPassedOn)
        sigaction(signal, &passOn, nullptr);
    const int status = WaitFor(child);
    const bool endedEarly = access(file.c_str(), F_OK) == 0;
    unlink(file.c_str());
    rmdir(folder.c_str());
    EndAs(status, endedEarly);
}

}  // namespace testing_support
