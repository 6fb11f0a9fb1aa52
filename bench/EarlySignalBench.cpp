// Early close signals: how soon after its start Trevalo holds SIGTERM, SIGINT and SIGHUP. A
// signal before the hold ends the program at once, as it ends any program; one after it closes the
// window once the window is up, and the program ends with exit code 0.
//
//   build/bin/kestrova-bench-early-signals [RUNS] [DELAY_MS...]     (on an X display, DISPLAY set)
//
// 1. The hold, seen by strace (when installed; it stops the program only at execve and
//    rt_sigaction, filtered in the kernel): the milliseconds from the program's execve to its
//    first rt_sigaction that holds SIGTERM, RUNS times.
// 2. Signals sent from outside: for each delay (by default 0 5 10 20 40 60 80 100 150 200 300 ms
//    after the program's execve has returned), RUNS starts for each of the three signals; how
//    many the signal ended, and how many ended with exit code 0.
// The load average is printed before and after. Each program started has machine, user and
// runtime folders of its own, and no certificate-registration program to start. Exit codes: 0
// measured, 1 the benchmark could not run.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/BenchSupport.h"
#include "testing/TempRoots.h"

extern char** environ;

using bench::Median;
using bench::ProgramFolder;

namespace {

// A run still going after this long has hung: it is killed and counted apart.
constexpr auto kRunLimit = std::chrono::seconds(60);
const int kDefaultDelays[] = {0, 5, 10, 20, 40, 60, 80, 100, 150, 200, 300};

struct CloseSignal {
    int number;
    const char* name;
};
const CloseSignal kSignals[] = {{SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}};

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::optional<pid_t> Spawn(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    return child;
}

// The child's wait status, once it has ended; killed and nothing after the limit.
std::optional<int> AwaitEnd(pid_t child)
{
    const auto limit = std::chrono::steady_clock::now() + kRunLimit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= limit) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// What one run of strace logged: the lines' process, time and call.
struct TraceLine {
    pid_t process;
    double seconds;
    std::string call;
};

std::vector<TraceLine> ReadTrace(const std::string& path)
{
    std::vector<TraceLine> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        TraceLine read {};
        if (fields >> read.process >> read.seconds && std::getline(fields, read.call))
            lines.push_back(read);
    }
    return lines;
}

bool IsHold(const TraceLine& line)
{
    return line.call.find("rt_sigaction(SIGTERM, {sa_handler=0x") != std::string::npos;
}

// Milliseconds from the program's execve to its hold, as strace saw them; nothing when the run
// failed.
std::optional<double> HoldAfterExecve(const std::string& program, const std::string& log)
{
    std::remove(log.c_str());
    const std::optional<pid_t> strace = Spawn({"strace", "-f", "--seccomp-bpf", "-qq", "-ttt", "-e",
                                               "trace=execve,rt_sigaction", "-e", "signal=none", "-o", log, program});
    if (!strace)
        return std::nullopt;
    // Once the hold is set, the program is ended as a signal ends it, to start the next run.
    const auto limit = std::chrono::steady_clock::now() + kRunLimit;
    std::optional<TraceLine> hold;
    while (!hold && std::chrono::steady_clock::now() < limit && waitpid(*strace, nullptr, WNOHANG) == 0) {
        for (const TraceLine& line : ReadTrace(log))
            if (IsHold(line)) {
                hold = line;
                break;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (hold)
        kill(hold->process, SIGTERM);
    else
        kill(*strace, SIGKILL);
    AwaitEnd(*strace);
    if (!hold)
        return std::nullopt;
    for (const TraceLine& line : ReadTrace(log))
        if (line.process == hold->process && line.call.find("execve(") != std::string::npos)
            return (hold->seconds - line.seconds) * 1000;
    return std::nullopt;
}

void SleepUntil(const timespec& start, int milliseconds)
{
    timespec until = start;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
    until.tv_sec += milliseconds / 1000 + until.tv_nsec / 1000000000;
    until.tv_nsec %= 1000000000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

struct Outcomes {
    int bySignal = 0;
    int exitZero = 0;
    int other = 0;
};

// The signal sent that long after the program's execve has returned; how the program ended.
std::optional<int> RunWithSignalAfter(const std::string& program, const CloseSignal& signal, int milliseconds)
{
    // posix_spawn returns once the program has been executed, before the system's loader runs.
    timespec start {};
    const std::optional<pid_t> child = Spawn({program});
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (!child)
        return std::nullopt;
    SleepUntil(start, milliseconds);
    kill(*child, signal.number);
    return AwaitEnd(*child);
}

int CannotRun(const std::string& why)
{
    std::fprintf(stderr, "kestrova-bench-early-signals: %s; the benchmark cannot run\n", why.c_str());
    return 1;
}

void MeasureHold(const std::string& program, int runs, const std::string& log)
{
    std::vector<double> milliseconds;
    for (int run = 0; run < runs; ++run)
        if (const std::optional<double> taken = HoldAfterExecve(program, log))
            milliseconds.push_back(*taken);
    if (milliseconds.empty()) {
        std::printf("hold after execve (strace): not measured (is strace installed?)\n");
        return;
    }
    std::printf("hold after execve (strace): median %.1f ms, least %.1f, most %.1f (%zu runs)\n", Median(milliseconds),
                *std::min_element(milliseconds.begin(), milliseconds.end()),
                *std::max_element(milliseconds.begin(), milliseconds.end()), milliseconds.size());
}

bool MeasureSignals(const std::string& program, int runs, const std::vector<int>& delays)
{
    for (const int delay : delays) {
        Outcomes all;
        std::string each;
        for (const CloseSignal& signal : kSignals) {
            Outcomes outcomes;
            for (int run = 0; run < runs; ++run) {
                const std::optional<int> status = RunWithSignalAfter(program, signal, delay);
                if (status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal.number)
                    ++outcomes.bySignal;
                else if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
                    ++outcomes.exitZero;
                else
                    ++outcomes.other;
            }
            each += std::string(" ") + signal.name + " " + std::to_string(outcomes.bySignal) + "/" + std::to_string(runs);
            all.bySignal += outcomes.bySignal;
            all.exitZero += outcomes.exitZero;
            all.other += outcomes.other;
        }
        std::printf("signal %3d ms after execve: ended by it %2d of %d (%s), exit 0 %d, other %d\n", delay, all.bySignal,
                    runs * 3, each.c_str() + 1, all.exitZero, all.other);
        std::fflush(stdout);
        if (all.other > 0 && all.bySignal + all.exitZero == 0)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> delays;
    for (int i = 2; i < argc; ++i)
        delays.push_back(std::max(0, std::atoi(argv[i])));
    if (delays.empty())
        delays.assign(std::begin(kDefaultDelays), std::end(kDefaultDelays));
    if (!std::getenv("DISPLAY"))
        return CannotRun("no X display (set DISPLAY)");
    const std::string program = ProgramFolder() + "/trevalo";
    if (access(program.c_str(), X_OK) != 0)
        return CannotRun(program + " is not built");
    testing_support::TempRoots roots;
    // The simulated token module beside the program, with no reader: the start as short as it gets.
    setenv("KESTROVA_LIBRARY_PATH", ProgramFolder().c_str(), 1);
    std::printf("load average before: %s (%ld CPUs)\n", LoadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    MeasureHold(program, runs, roots.Base() + "/strace.log");
    const bool measured = MeasureSignals(program, runs, delays);
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return measured ? 0 : CannotRun("no run ended either way");
}
