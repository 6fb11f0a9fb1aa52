// Idle: what the program costs while nothing happens, and what one token event costs. The program
// itself (the application object with every feature) runs in a child process per case on a demo
// set up afresh, its token module behind the holding module (core/tests/probes/HoldingModule.cpp),
// which counts every call into it. Once the window has settled (and, in the cases with a dialog,
// the dialog is open), nothing is done for the idle time while this process reads, from outside,
// the GUI thread's context switches (each one a wake-up: a voluntary switch is a wait that ended)
// and the CPU ticks of the whole process; the module's call count is read before and after.
//
// Cases: the simulated module, whose slot-event wait tells of every change, with the demo's 4
// tokens and with 64; the main window alone and with Token Objects, Digital IDs or About open.
// Goal: 0 module calls, 0 GUI-thread wake-ups and 0 CPU ticks each. SoftHSM2, which has no
// slot-event wait, is looked at in turns by the token monitor (a turn a second, on its own
// thread): its figures are shown beside them; its GUI thread's goal is 0 wake-ups too.
// Then the token events: the demo token taken out of its reader and put back, as `kestrova-sim
// remove` and `insert` do from another process, with 4 and with 64 tokens, while `strace -f -c`
// counts the program's system calls. Goal: at most 100 system calls an event.
//
//   build/bin/kestrova-bench-idle [SECONDS] [EVENTS]   (default 60 and 10; on an X display,
//                                                       DISPLAY set: xvfb-run -a build/bin/kestrova-bench-idle)
//
// Exit codes: 0 every goal met, 2 a goal missed, 1 the benchmark could not run.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

#include <wx/app.h>
#include <wx/listctrl.h>

#include "app/ProgramFeatures.h"
#include "bench/BenchSupport.h"
#include "bench/DrivenProgram.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/Trevalo.h"
#include "testing/SoftHsmModule.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDemoTokens = 4;
constexpr int kManyTokens = 64;
constexpr unsigned long kEventGoal = 100;
// How long the module's call count, the GUI thread's wake-ups and the process's CPU ticks must
// stay the same before the window counts as settled.
constexpr auto kSettle = std::chrono::seconds(2);
constexpr auto kSettleLimit = std::chrono::seconds(60);
// Between two token events: far longer than the program takes to show one.
constexpr auto kBetweenEvents = std::chrono::seconds(2);

std::string ReadProcFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

unsigned long StatusField(const std::string& status, const std::string& name)
{
    const size_t at = status.find(name + ":");
    return at == std::string::npos ? 0 : std::strtoul(status.c_str() + at + name.size() + 1, nullptr, 10);
}

// The context switches of a process's first thread, its GUI thread, so far (each one a wake-up:
// a voluntary switch is a wait that ended).
unsigned long GuiThreadSwitches(pid_t pid)
{
    const std::string status = ReadProcFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    return StatusField(status, "voluntary_ctxt_switches") + StatusField(status, "nonvoluntary_ctxt_switches");
}

// The GUI thread's context switches (voluntary and not) and the process's CPU ticks.
struct Cost {
    unsigned long wakeUps = 0;
    unsigned long ticks = 0;

    bool operator==(const Cost& other) const { return wakeUps == other.wakeUps && ticks == other.ticks; }
};

Cost CostSoFar(pid_t pid)
{
    const std::string task = "/proc/" + std::to_string(pid);
    Cost cost;
    cost.wakeUps = GuiThreadSwitches(pid);
    // The fields after the command's name, which ends with the last ')': utime and stime are the
    // 12th and 13th of them.
    const std::string stat = ReadProcFile(task + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            cost.ticks += std::strtoul(field.c_str(), nullptr, 10);
    return cost;
}

// ---- The child: the program, and a driver thread that opens a dialog and answers the parent ----

// Runs the call on the GUI thread and waits for it.
void OnGui(const std::function<void()>& call)
{
    std::promise<void> done;
    wxTheApp->CallAfter([&] {
        call();
        done.set_value();
    });
    done.get_future().wait();
}

CMainWindow* MainWindow()
{
    auto* app = dynamic_cast<CTrevalo*>(wxTheApp);
    return app ? app->GetMainWindow() : nullptr;
}

// The holding module's count, once the program has loaded it; 0 before.
unsigned long ModuleCalls()
{
    static unsigned long (*calls)() = nullptr;
    if (!calls) {
        void* holding = dlopen((bench::ProgramFolder() + "/holding/libquilmora.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        calls = holding ? reinterpret_cast<unsigned long (*)()>(dlsym(holding, "HoldingModuleCalls")) : nullptr;
    }
    return calls ? calls() : 0;
}

// Whether the window lists that many token rows (or a command's dialog is open), and then neither
// the module (unless it is looked at in turns) nor the GUI thread has been called on, nor has any
// thread of the process (a dialog's worker ending its gathering) used the CPU, for a while: the
// window has settled.
bool Settled(size_t rows, bool polled)
{
    const auto limit = Clock::now() + kSettleLimit;
    for (size_t listed = 0; listed < rows; std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
        if (Clock::now() >= limit)
            return false;
        OnGui([&] {
            CMainWindow* main = MainWindow();
            auto* list = main ? dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("listCtrl", main)) : nullptr;
            if (main && list)
                listed = static_cast<size_t>(list->GetItemCount());
        });
    }
    const auto costSoFar = [polled] { return std::make_pair(polled ? 0 : ModuleCalls(), CostSoFar(getpid())); };
    auto cost = costSoFar();
    for (auto since = Clock::now(); Clock::now() - since < kSettle;) {
        if (Clock::now() >= limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (const auto now = costSoFar(); now != cost) {
            cost = now;
            since = Clock::now();
        }
    }
    return true;
}

bool Shown(const wxString& title)
{
    bool shown = false;
    OnGui([&] {
        for (wxWindow* window : wxTopLevelWindows)
            shown = shown || (window->IsShown() && window->GetLabel() == title);
    });
    return shown;
}

// Opens the dialog through its command, as the menu does, and waits until it is on screen.
bool Open(int command, const wxString& title)
{
    wxQueueEvent(MainWindow(), new wxCommandEvent(wxEVT_MENU, command));
    const auto limit = Clock::now() + kSettleLimit;
    while (!Shown(title)) {
        if (Clock::now() >= limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

struct ChildCase {
    size_t rows = 0;
    int command = 0;
    wxString title;
    bool polled = false;
};

// Tells the parent "READY" once the window (and the dialog) has settled, then answers "CALLS"
// with the module's call count until "QUIT" or the end of its input; the window closes then.
int Drive(const ChildCase& child)
{
    if (!Settled(child.rows, child.polled)) {
        std::printf("FAILED the window did not settle\n");
        return 1;
    }
    if (child.command && (!Open(child.command, child.title) || !Settled(child.rows, child.polled))) {
        std::printf("FAILED \"%s\" did not open and settle\n", static_cast<const char*>(child.title.utf8_str()));
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line) && line == "CALLS") {
        std::printf("CALLS %lu\n", ModuleCalls());
        std::fflush(stdout);
    }
    return 0;
}

std::atomic<int> g_result{1};

int RunChild(ChildCase child)
{
    bench::RunDrivenProgram([&child] {
        g_result = Drive(child);
        // The program ends as on a session's end: its boxes first, then the window.
        kill(getpid(), SIGTERM);
    });
    return g_result;
}

// ---- The parent ----

// The child and the two ends of its conversation.
class CChild {
public:
    CChild(size_t rows, int command, const std::string& title, bool polled)
    {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string program = bench::ProgramFolder() + "/kestrova-bench-idle";
        std::vector<std::string> words = {program, "--child", std::to_string(rows), std::to_string(command), title,
                                          polled ? "polled" : "waits"};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        m_to = fdopen(input[1], "w");
        m_from = fdopen(output[0], "r");
    }

    ~CChild()
    {
        if (m_to)
            std::fclose(m_to);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
        if (m_from)
            std::fclose(m_from);
        bench::StopCertificateRegistration();
    }

    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    pid_t Pid() const { return m_pid; }

    // The child's next line; empty at its end.
    std::string Read()
    {
        char line[256] = {};
        return m_from && std::fgets(line, sizeof line, m_from) ? std::string(line) : std::string();
    }

    // Whether the child is ready; what it said otherwise.
    bool Ready(std::string& said)
    {
        said = m_pid > 0 && m_to && m_from ? Read() : "it did not start";
        return said == "READY\n";
    }

    std::optional<unsigned long> Calls()
    {
        std::fputs("CALLS\n", m_to);
        std::fflush(m_to);
        unsigned long calls = 0;
        if (std::sscanf(Read().c_str(), "CALLS %lu", &calls) != 1)
            return std::nullopt;
        return calls;
    }

private:
    pid_t m_pid = -1;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
};

struct IdleCase {
    const char* module;
    int tokens;
    const char* window;
    int command;
    std::string title;
};

// One idle case; false when a goal was missed (a module that polls has no call goal).
bool RunIdle(const IdleCase& idle, bool polls, int seconds, std::string& failure)
{
    CChild child(static_cast<size_t>(idle.tokens), idle.command, idle.title, polls);
    if (std::string said; !child.Ready(said)) {
        failure = std::string(idle.module) + ", " + idle.window + ": " + said;
        return false;
    }
    const std::optional<unsigned long> callsBefore = child.Calls();
    const Cost before = CostSoFar(child.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Cost after = CostSoFar(child.Pid());
    const std::optional<unsigned long> callsAfter = child.Calls();
    if (!callsBefore || !callsAfter) {
        failure = "the module's calls could not be counted";
        return false;
    }
    const unsigned long calls = *callsAfter - *callsBefore;
    const unsigned long wakeUps = after.wakeUps - before.wakeUps;
    const unsigned long ticks = after.ticks - before.ticks;
    const bool met = wakeUps == 0 && (polls || (calls == 0 && ticks == 0));
    std::printf("%-10s %6d  %-14s %12lu %14lu %10lu  %s\n", idle.module, idle.tokens, idle.window, calls, wakeUps,
                ticks, met ? "" : "MISSED");
    std::fflush(stdout);
    return met;
}

// The system calls that strace counted in its summary ("total" line); nothing when none came.
std::optional<unsigned long> StraceTotal(const std::string& summary)
{
    std::istringstream lines(summary);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> word{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        // "100.00 0.012967 22 589 221 total": the share, the seconds, the microseconds a call, the
        // calls, the errors when there were any.
        if (word.size() >= 5 && word.back() == "total")
            return std::strtoul(word[3].c_str(), nullptr, 10);
    }
    return std::nullopt;
}

bool Traced(pid_t pid)
{
    return StatusField(ReadProcFile("/proc/" + std::to_string(pid) + "/status"), "TracerPid") != 0;
}

// System calls an event with that many tokens, its line added to the report; false when the goal
// was missed.
bool RunEvents(int tokens, int events, std::string& report, std::string& failure)
{
    CChild child(static_cast<size_t>(tokens), 0, "", false);
    if (std::string said; !child.Ready(said)) {
        failure = "the events: " + said;
        return false;
    }
    const std::string summary = "/tmp/kestrova-bench-idle-strace-" + std::to_string(getpid());
    pid_t tracer = -1;
    const std::string pid = std::to_string(child.Pid());
    // Every thread of the program (-f with -p), and those it starts.
    std::vector<std::string> words = {"strace", "-f", "-c", "-q", "-o", summary, "-p", pid};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&tracer, "strace", nullptr, nullptr, argv.data(), environ) != 0) {
        failure = "strace could not run";
        return false;
    }
    while (!Traced(child.Pid()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string sim = bench::ProgramFolder() + "/kestrova-sim";
    for (int event = 0; event < events; ++event) {
        const bool remove = event % 2 == 0;
        if (bench::RunQuietly(remove ? std::vector<std::string>{sim, "remove", "DEMO0001"}
                                     : std::vector<std::string>{sim, "insert", "DEMO0001", "Kestrova Virtual Reader 0"}) != 0) {
            failure = "kestrova-sim could not change the store";
            kill(tracer, SIGINT);
            waitpid(tracer, nullptr, 0);
            return false;
        }
        std::this_thread::sleep_for(kBetweenEvents);
    }
    kill(tracer, SIGINT);
    waitpid(tracer, nullptr, 0);
    const std::optional<unsigned long> total = StraceTotal(ReadProcFile(summary));
    unlink(summary.c_str());
    if (!total) {
        failure = "strace counted nothing";
        return false;
    }
    const unsigned long perEvent = *total / static_cast<unsigned long>(events);
    const bool met = perEvent <= kEventGoal;
    char line[160];
    std::snprintf(line, sizeof line, "%6d tokens: %lu system calls in %d events, %lu an event (goal <= %lu)%s\n", tokens,
                  *total, events, perEvent, kEventGoal, met ? "" : "  MISSED");
    report += line;
    return met;
}

bool AddTokens(int from, int to)
{
    if (!bench::AddReaders(from, to))
        return false;
    const std::string sim = bench::ProgramFolder() + "/kestrova-sim";
    for (int i = from; i < to; ++i) {
        const std::string serial = "BENCH" + std::to_string(100 + i);
        if (bench::RunQuietly({sim, "create", serial, "--label", "Bench " + std::to_string(i), "--pin", "1234", "--puk",
                               "12345678", "--insert", "Bench Reader " + std::to_string(i)}) != 0)
            return false;
    }
    return true;
}

int CannotRun(const std::string& why)
{
    std::fprintf(stderr, "kestrova-bench-idle: %s; the benchmark cannot run\n", why.c_str());
    return 1;
}

std::vector<IdleCase> WindowCases(const char* module, int tokens, const std::string& objectsTitle)
{
    return {{module, tokens, "main window", 0, ""},
            {module, tokens, "Token Objects", ID_CMD_SHOW_TOKEN_OBJECTS, objectsTitle},
            {module, tokens, "Digital IDs", ID_CMD_SHOW_DIGITAL_IDS, "Digital IDs"},
            {module, tokens, "About", ID_CMD_ABOUT, "About"}};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::string(argv[1]) == "--child")
        return RunChild({std::strtoul(argv[2], nullptr, 10), std::atoi(argv[3]), wxString::FromUTF8(argv[4]),
                         std::string(argv[5]) == "polled"});
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int eventCount = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
    if (!std::getenv("DISPLAY"))
        return CannotRun("no X display (set DISPLAY)");
    char folder[] = "/tmp/kestrova-bench-idle-XXXXXX";
    if (!mkdtemp(folder) || !bench::SetUpDemo(folder))
        return CannotRun("cannot set the demo up");
    // Behind the holding module, which counts the calls.
    const std::string bin = bench::ProgramFolder();
    setenv("KESTROVA_HOLD_TARGET", (bin + "/libquilmora.so").c_str(), 1);
    setenv("KESTROVA_LIBRARY_PATH", (bin + "/holding:" + std::getenv("KESTROVA_LIBRARY_PATH")).c_str(), 1);

    std::printf("%d s of idle a case\n%-10s %6s  %-14s %12s %14s %10s\n", seconds, "module", "tokens", "window",
                "module calls", "GUI wake-ups", "CPU ticks");
    bool met = true;
    std::string failure;
    std::string events;
    for (const int tokens : {kDemoTokens, kManyTokens}) {
        if (tokens > kDemoTokens && !AddTokens(kDemoTokens, tokens))
            return CannotRun("cannot add tokens");
        for (const IdleCase& idle : WindowCases("simulated", tokens, "PKCS #11 Objects (Demo token)")) {
            met = RunIdle(idle, false, seconds, failure) && met;
            if (!failure.empty())
                return CannotRun(failure);
        }
        met = RunEvents(tokens, eventCount, events, failure) && met;
        if (!failure.empty())
            return CannotRun(failure);
    }
    std::printf("\nSystem calls a token event (the demo token taken out, then put back):\n%s", events.c_str());

    std::printf("\nSoftHSM2, looked at in turns (no call goal; the GUI thread's wake-ups 0):\n");
    if (!testing_support::UseSoftHsmAsTokenModule("Soft Token")) {
        std::printf("SoftHSM2 is not installed: left out\n");
    } else {
        setenv("KESTROVA_HOLD_TARGET", testing_support::kSoftHsmLibrary, 1);
        setenv("KESTROVA_LIBRARY_PATH", (bin + "/holding:" + std::getenv("KESTROVA_LIBRARY_PATH")).c_str(), 1);
        for (const IdleCase& idle : WindowCases("SoftHSM2", 2, "PKCS #11 Objects (Soft Token)")) {
            met = RunIdle(idle, true, seconds, failure) && met;
            if (!failure.empty())
                return CannotRun(failure);
        }
    }
    std::printf("\n%s\n", met ? "every goal met" : "goals MISSED");
    bench::RunQuietly({"rm", "-rf", folder});
    return met ? 0 : 2;
}
