// Hot plug: the time from a change of the simulated store (the demo token taken out of its
// reader, or put back, as `kestrova-sim remove` / `insert` do) to the main window's token list
// painted showing it, in the program itself (the application object with every feature, on the
// demo set-up), with the demo's 4 readers and with 64, at rest and with every CPU kept busy by
// other processes (one `sha1sum /dev/zero` per CPU). Beside it, the GUI thread's longest wait
// for a lock from the change until the list settled (see GuiLockWaits.h), and its longest wait
// on a condition (a lock wait over the goal is shown with the function that asked for the lock),
// and the machine's load average as the case began (a case "at rest" runs beside whatever else
// the machine runs). Goals: a median of at most 5 ms at rest, at most twice that (10 ms)
// under load, and no lock wait of the GUI thread above 1 ms. The busy case's median over the
// same case's at rest is shown beside it: how much the load itself costs.
//
//   build/bin/kestrova-bench-hot-plug [ROUNDS]      (default 10; on an X display, DISPLAY set:
//                                                     xvfb-run -a build/bin/kestrova-bench-hot-plug)
//
// The program runs in a child process per case, on a demo set up afresh in a temporary folder
// (scripts/demo-setup.sh); each round takes the demo token out and puts it back. The list counts
// as redrawn when it has painted, after the change, every row as it reads once the change has
// settled (learnt in a first, untimed round). Exit codes: 0 every goal met, 2 a goal missed, 1
// the benchmark could not run.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <wx/app.h>
#include <wx/listctrl.h>

#include "app/ProgramFeatures.h"
#include "bench/BenchSupport.h"
#include "bench/DrivenProgram.h"
#include "bench/GuiLockWaits.h"
#include "platform/FileDescriptor.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainWindow.h"
#include "shell/Trevalo.h"
#include "sim/token-module/SimStore.h"
#include "sim/token-module/StoreTransaction.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char kDemoToken[] = "DEMO0001";
const char kDemoReader[] = "Kestrova Virtual Reader 0";
constexpr int kDemoReaders = 4;
// The median a case may take at rest, in milliseconds; twice that with every CPU busy.
constexpr double kRestGoal = 5.0;
constexpr int kManyReaders = 64;
// How long the list is watched after it showed the change: what the program does then (the
// token's PIN objects, the menus) may still make the GUI thread wait.
constexpr auto kSettle = std::chrono::milliseconds(300);
constexpr auto kEventLimit = std::chrono::seconds(20);

// The driver's verdict, which outlives the application object.
std::atomic<int> g_result{1};

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// ---- The child: the program, and a driver thread that changes the store ----

// What the list shows: every row's texts and icon.
std::string ListText(wxListCtrl* list)
{
    std::string text;
    for (long row = 0; row < list->GetItemCount(); ++row) {
        wxListItem item;
        item.SetId(row);
        item.SetMask(wxLIST_MASK_IMAGE);
        list->GetItem(item);
        text += std::to_string(item.GetImage());
        for (int column = 0; column < list->GetColumnCount(); ++column)
            text += "\t" + list->GetItemText(row, column).utf8_string();
        text += "\n";
    }
    return text;
}

// Pushed onto the list's windows: notes when a paint has ended that shows what is expected.
class CPaintWatch : public wxEvtHandler {
public:
    CPaintWatch(wxListCtrl* list, std::atomic<int64_t>& paintedAt, const std::string& expected)
        : m_list(list), m_paintedAt(paintedAt), m_expected(expected)
    {
    }

    bool ProcessEvent(wxEvent& event) override
    {
        const bool processed = wxEvtHandler::ProcessEvent(event);
        if (event.GetEventType() == wxEVT_PAINT && m_paintedAt == 0) {
            const int64_t now = Clock::now().time_since_epoch().count();
            if (!m_expected.empty() && ListText(m_list) == m_expected)
                m_paintedAt = now;
        }
        return processed;
    }

private:
    wxListCtrl* m_list;
    std::atomic<int64_t>& m_paintedAt;
    const std::string& m_expected;
};

class CHotPlugDriver {
public:
    explicit CHotPlugDriver(int rounds) : m_rounds(rounds) {}

    // The driver's steps, on a thread of its own; the last one closes the window.
    void Run()
    {
        const int result = Drive();
        std::fflush(stdout);
        OnGui([&] {
            for (wxWindow* window : m_watched)
                delete window->PopEventHandler();
            m_watched.clear();
            if (CMainWindow* main = MainWindow())
                main->Close(true);
        });
        g_result = result;
    }

private:
    static CMainWindow* MainWindow()
    {
        auto* app = dynamic_cast<CTrevalo*>(wxTheApp);
        return app ? app->GetMainWindow() : nullptr;
    }

    static wxListCtrl* TokenList()
    {
        CMainWindow* main = MainWindow();
        return main ? dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("listCtrl", main)) : nullptr;
    }

    // Runs the call on the GUI thread and waits for it.
    static void OnGui(const std::function<void()>& call)
    {
        std::promise<void> done;
        wxTheApp->CallAfter([&] {
            call();
            done.set_value();
        });
        done.get_future().wait();
    }

    static std::string ShownList()
    {
        std::string text;
        OnGui([&] {
            CMainWindow* main = MainWindow();
            wxListCtrl* list = TokenList();
            if (main && main->IsReady() && list)
                text = ListText(list);
        });
        return text;
    }

    // The list once it has stayed the same for a second, and differs from before; empty when it
    // never does.
    static std::string SettledList(const std::string& before)
    {
        const auto limit = Clock::now() + kEventLimit;
        std::string last = ShownList();
        auto since = Clock::now();
        while (Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string now = ShownList();
            if (now != last) {
                last = now;
                since = Clock::now();
            } else if (!now.empty() && now != before && Clock::now() - since >= std::chrono::seconds(1)) {
                return now;
            }
        }
        return {};
    }

    // Takes the demo token out of its reader or puts it back, as kestrova-sim does.
    static bool ChangeStore(bool insert)
    {
        sim::CSimStore store(sim::CSimStore::DefaultFolder());
        bool changed = false;
        const sim::StoreStatus status = store.Change([&](sim::CStoreTransaction& transaction) {
            sim::SimReader* reader = transaction.FindReader(kDemoReader);
            if (!reader || reader->token.empty() != insert)
                return;
            reader->token = insert ? kDemoToken : "";
            ++reader->insertions;
            changed = true;
        });
        return changed && status == sim::StoreStatus::Ok;
    }

    int Drive()
    {
        const std::string initial = SettledList("");
        if (initial.empty())
            return Fail("the main window never listed the tokens");
        OnGui([&] {
            gui_lock_waits::MarkGuiThread();
            wxListCtrl* list = TokenList();
            m_watched.push_back(list);
            for (wxWindow* child : list->GetChildren())
                m_watched.push_back(child);
            for (wxWindow* window : m_watched)
                window->PushEventHandler(new CPaintWatch(list, m_paintedAt, m_expected));
        });
        // The first round learns what the list shows without the token and with it.
        std::map<bool, std::string> shown;
        for (const bool insert : {false, true}) {
            if (!ChangeStore(insert))
                return Fail("cannot change the simulated store");
            shown[insert] = SettledList(insert ? shown[false] : initial);
            if (shown[insert].empty())
                return Fail(std::string("the list never showed the token ") + (insert ? "put back" : "taken out"));
        }
        for (int round = 0; round < m_rounds; ++round) {
            for (const bool insert : {false, true}) {
                if (!Measure(insert, shown[insert]))
                    return 1;
            }
        }
        return 0;
    }

    // One change, timed; prints "EVENT remove|insert MS LOCK_MS LOCK_KIND CONDITION_MS", then
// "WAITER FUNCTION" naming what asked for that lock, when there was one.
    bool Measure(bool insert, const std::string& expected)
    {
        OnGui([&] {
            m_expected = expected;
            m_paintedAt = 0;
        });
        gui_lock_waits::Arm();
        if (!ChangeStore(insert))
            return Fail("cannot change the simulated store") == 0;
        const auto changed = Clock::now();
        while (m_paintedAt == 0 && Clock::now() - changed < kEventLimit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(kSettle);
        const gui_lock_waits::Longest waits = gui_lock_waits::Disarm();
        const int64_t painted = m_paintedAt;
        if (painted == 0)
            return Fail("the list never showed the change") == 0;
        const double taken = Milliseconds(Clock::time_point(Clock::duration(painted)) - changed);
        std::printf("EVENT %s %.3f %.3f %s %.3f\n", insert ? "insert" : "remove", taken, waits.lockMilliseconds,
                    waits.lockKind.empty() ? "-" : waits.lockKind.c_str(), waits.conditionMilliseconds);
        if (!waits.lockCaller.empty())
            std::printf("WAITER %s\n", waits.lockCaller.c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return true;
    }

    static int Fail(const std::string& why)
    {
        std::printf("FAILED %s\n", why.c_str());
        return 1;
    }

    int m_rounds;
    std::atomic<int64_t> m_paintedAt{0};
    std::string m_expected;  // GUI thread only
    std::vector<wxWindow*> m_watched;
};

int RunChild(int rounds)
{
    CHotPlugDriver driver(rounds);
    bench::RunDrivenProgram([&driver] { driver.Run(); });
    return g_result;
}

// ---- The parent: the demo, the load, and a child per case ----

struct Sample {
    double milliseconds = 0;
    double lockMilliseconds = 0;
    std::string lockKind;
    std::string lockCaller;
    double conditionMilliseconds = 0;
};

// Every CPU kept busy by a process of its own while it lives.
class CLoad {
public:
    CLoad()
    {
        const long processors = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < processors; ++i) {
            char program[] = "sha1sum";
            char file[] = "/dev/zero";
            char* arguments[] = {program, file, nullptr};
            pid_t child = -1;
            if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) == 0)
                m_children.push_back(child);
        }
    }
    ~CLoad()
    {
        for (const pid_t child : m_children)
            kill(child, SIGTERM);
        for (const pid_t child : m_children)
            waitpid(child, nullptr, 0);
    }
    CLoad(const CLoad&) = delete;
    CLoad& operator=(const CLoad&) = delete;

private:
    std::vector<pid_t> m_children;
};

// Runs the program in a child with the driver; its samples, or why it failed.
std::string RunCase(int rounds, std::vector<std::pair<std::string, Sample>>& samples)
{
    const std::string program = bench::ProgramFolder() + "/kestrova-bench-hot-plug";
    const std::string command = "'" + program + "' --child " + std::to_string(rounds) + " 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return "cannot start the program";
    std::string failure;
    char line[512];
    while (std::fgets(line, sizeof(line), child)) {
        char event[16] = {};
        char kind[16] = {};
        Sample sample;
        if (std::sscanf(line, "EVENT %15s %lf %lf %15s %lf", event, &sample.milliseconds, &sample.lockMilliseconds,
                        kind, &sample.conditionMilliseconds) == 5) {
            sample.lockKind = std::string(kind) == "-" ? "" : kind;
            samples.emplace_back(event, sample);
        } else if (std::string(line).rfind("WAITER ", 0) == 0 && !samples.empty()) {
            samples.back().second.lockCaller = std::string(line + 7);
            samples.back().second.lockCaller.erase(samples.back().second.lockCaller.find_last_not_of('\n') + 1);
        } else if (std::string(line).rfind("FAILED ", 0) == 0) {
            failure = std::string(line + 7);
            failure.erase(failure.find_last_not_of('\n') + 1);
        }
    }
    const int status = pclose(child);
    bench::StopCertificateRegistration();
    if (failure.empty() && status != 0)
        failure = "the program ended with status " + std::to_string(status);
    return failure;
}

struct Summary {
    double median = 0;
    double worst = 0;
    double lock = 0;
    std::string lockKind;
    std::string lockCaller;
    double condition = 0;
};

Summary Summarise(const std::vector<Sample>& samples)
{
    Summary summary;
    std::vector<double> times;
    for (const Sample& sample : samples) {
        times.push_back(sample.milliseconds);
        summary.worst = std::max(summary.worst, sample.milliseconds);
        if (sample.lockMilliseconds >= summary.lock) {
            summary.lock = sample.lockMilliseconds;
            summary.lockKind = sample.lockKind;
            summary.lockCaller = sample.lockCaller;
        }
        summary.condition = std::max(summary.condition, sample.conditionMilliseconds);
    }
    summary.median = bench::Median(times);
    return summary;
}

int CannotRun(const std::string& why)
{
    std::fprintf(stderr, "kestrova-bench-hot-plug: %s; the benchmark cannot run\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--child")
        return RunChild(std::max(1, std::atoi(argv[2])));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (!std::getenv("DISPLAY"))
        return CannotRun("no X display (set DISPLAY)");
    char folder[] = "/tmp/kestrova-bench-hot-plug-XXXXXX";
    if (!mkdtemp(folder) || !bench::SetUpDemo(folder))
        return CannotRun("cannot set the demo up");
    std::printf("%7s  %-4s  %-6s  %9s  %8s  %17s  %17s  %12s  %s\n", "readers", "load", "event", "median ms", "worst ms",
                "GUI lock wait ms", "GUI cond. wait ms", "load average", "busy / rest");
    bool met = true;
    std::map<std::string, double> restMedians;
    for (const int readers : {kDemoReaders, kManyReaders}) {
        if (readers > kDemoReaders && !bench::AddReaders(kDemoReaders, readers))
            return CannotRun("cannot add readers");
        for (const bool busy : {false, true}) {
            std::vector<std::pair<std::string, Sample>> samples;
            std::string failure;
            // What else ran on the machine: "rest" is no better than that.
            double loadAverage = 0;
            getloadavg(&loadAverage, 1);
            {
                std::unique_ptr<CLoad> load = busy ? std::make_unique<CLoad>() : nullptr;
                failure = RunCase(rounds, samples);
            }
            if (!failure.empty())
                return CannotRun(std::to_string(readers) + " readers: " + failure);
            for (const char* event : {"remove", "insert"}) {
                std::vector<Sample> of;
                for (const auto& [name, sample] : samples)
                    if (name == event)
                        of.push_back(sample);
                if (of.empty())
                    return CannotRun("no " + std::string(event) + " was timed");
                const Summary summary = Summarise(of);
                const std::string key = std::to_string(readers) + event;
                if (!busy)
                    restMedians[key] = summary.median;
                const double goal = busy ? 2 * kRestGoal : kRestGoal;
                const bool timely = summary.median <= goal;
                const bool unblocked = summary.lock <= 1.0;
                met = met && timely && unblocked;
                char ratio[16] = "-";
                if (busy)
                    std::snprintf(ratio, sizeof ratio, "%.2f", summary.median / restMedians[key]);
                std::printf("%7d  %-4s  %-6s  %9.2f  %8.2f  %10.3f %-6s  %17.3f  %12.1f  %11s%s%s\n", readers,
                            busy ? "busy" : "rest", event, summary.median, summary.worst, summary.lock,
                            summary.lockKind.c_str(), summary.condition, loadAverage, ratio,
                            timely ? "" : "  median MISSED", unblocked ? "" : "  lock wait MISSED");
                if (!unblocked)
                    std::printf("         the longest lock wait was asked for in %s\n", summary.lockCaller.c_str());
                std::fflush(stdout);
            }
        }
    }
    std::printf("\n(%d rounds a case; goals: median <= 5 ms at rest and <= 2 x 5 ms busy, GUI lock wait <= 1 ms)\n%s\n",
                rounds, met ? "every goal met" : "goals MISSED");
    bench::RunQuietly({"rm", "-rf", folder});
    return met ? 0 : 2;
}
