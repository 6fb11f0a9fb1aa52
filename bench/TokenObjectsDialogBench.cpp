// The token objects dialog on a big token, as a user meets it: Trevalo runs on the demo set-up
// with one more token, of 100, 1,000 or 10,000 data objects of 900 bytes, and the bench opens
// the dialog on it with the keys a user presses. Through the X server it times
//   - shown: from the keys to the dialog shown (mapped),
//   - search: the search's busy box shown to its going,
//   - after search: from the busy box's going to the dialog shown, the window's own work,
//   - end, open: from a SIGTERM with the dialog open to the program's end,
//   - end, searching: from a SIGTERM as the search's busy box shows to the program's end,
// and prints the medians with their goals: the window's own work at 10,000 objects at most twice
// that at 100 (it does no work per object; below a frame of 16 ms a difference is not seen), and
// every end within 2 s.
//
//   build/bin/kestrova-bench-token-objects-dialog [ROUNDS] [PROGRAM]
//       (default 3 and build/bin/trevalo; on an X display, DISPLAY set, with xdotool)
//
// PROGRAM lets another build of Trevalo be measured on the same set-up (it must lie in the build's
// bin folder, beside the module it loads). Exit codes: 0 every goal met, 2 a goal missed, 1 the
// benchmark could not run.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

#include "core/CertificateRegistration.h"
#include "core/OsHelpers.h"
#include "testing/TempRoots.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSizes[] = {100, 1000, 10000};
constexpr std::chrono::seconds kLimit {180};
// How long one press of the keys is given to bring the busy box or the dialog: the main
// window may not have listed the token yet when the keys first come.
constexpr std::chrono::seconds kKeysAnswered {5};
const std::string kReader = "Kestrova Virtual Reader 4";
const std::string kMain = "Varnholt";
const std::string kBusy = "Working...";
constexpr double kFrameMilliseconds = 16;

std::string Bin(const std::string& name)
{
    return std::string(KESTROVA_BIN_DIR) + "/" + name;
}

// One word of a shell command line, for the bench's own texts and paths (no quote in them).
std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

int Sim(const std::string& arguments)
{
    return testing_support::RunCommand(Quote(Bin("kestrova-sim")) + " " + arguments + " >/dev/null 2>&1");
}

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The demo set-up in the bench's own roots, its environment taken over by this process.
bool SetUpDemo(const std::string& demo)
{
    if (testing_support::RunCommand(Quote(std::string(KESTROVA_SOURCE_DIR) + "/scripts/demo-setup.sh") + " " +
                                    Quote(demo) + " " + Quote(Bin("..")) + " >/dev/null 2>&1") != 0)
        return false;
    std::ifstream lines(demo + "/environment");
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 1);
    }
    return Sim("add-reader " + Quote(kReader)) == 0;
}

std::string Caption(int objects)
{
    return "PKCS #11 Objects (Bench " + std::to_string(objects) + ")";
}

// The reader holds a new token of that many objects, the last row of the main window.
bool PutToken(int objects)
{
    const std::string serial = "BENCH" + std::to_string(objects);
    Sim("remove " + Quote(kReader));
    return Sim("create " + serial + " --label " + Quote("Bench " + std::to_string(objects)) +
               " --puk 12345678 --pin 1234 --public-space " + std::to_string(4000 * (objects + 10)) + " --insert " +
               Quote(kReader)) == 0 &&
           Sim("add-object " + serial + " --class data --label Filler --count " + std::to_string(objects) +
               " --value " + std::string(900, 'v')) == 0;
}

int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Top-level windows as the X server maps and unmaps them, with the time each news is read.
class CWindowWatch {
public:
    CWindowWatch() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        // A box that has gone by the time its name is asked for is only a window not wanted.
        XSetErrorHandler(IgnoreXErrors);
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    }
    ~CWindowWatch()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    CWindowWatch(const CWindowWatch&) = delete;
    CWindowWatch& operator=(const CWindowWatch&) = delete;

    bool IsOpen() const { return m_display != nullptr; }

    // Forgets what came before.
    void Skip() { XSync(m_display, True); }

    // The next window mapped with one of the captions; 0 when none comes within the limit.
    Window WaitForMap(const std::vector<std::string>& captions, std::chrono::milliseconds limit, std::string* caption)
    {
        Window found = 0;
        Wait(limit, [&](const XEvent& event) {
            if (event.type != MapNotify || event.xmap.override_redirect)
                return false;
            const std::string name = Name(event.xmap.window);
            if (std::find(captions.begin(), captions.end(), name) == captions.end())
                return false;
            found = event.xmap.window;
            if (caption)
                *caption = name;
            return true;
        });
        return found;
    }

    bool WaitForUnmap(Window window)
    {
        return Wait(kLimit, [window](const XEvent& event) {
            return (event.type == UnmapNotify && event.xunmap.window == window) ||
                   (event.type == DestroyNotify && event.xdestroywindow.window == window);
        });
    }

    Clock::time_point LastSeen() const { return m_seen; }

private:
    std::string Name(Window window)
    {
        char* name = nullptr;
        std::string text;
        if (XFetchName(m_display, window, &name) && name)
            text = name;
        if (name)
            XFree(name);
        return text;
    }

    bool Wait(std::chrono::milliseconds limit, const std::function<bool(const XEvent&)>& wanted)
    {
        const Clock::time_point deadline = Clock::now() + limit;
        for (;;) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                m_seen = Clock::now();
                if (wanted(event))
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd ready {ConnectionNumber(m_display), POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left.count()));
        }
    }

    Display* m_display;
    Clock::time_point m_seen;
};

class CProgram {
public:
    explicit CProgram(const std::string& path)
    {
        char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
        if (posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, arguments, environ) != 0)
            m_pid = -1;
    }
    ~CProgram()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    bool Started() const { return m_pid > 0; }

    // Milliseconds from the signal to the program's end; negative when it did not end in time.
    double Terminate()
    {
        const Clock::time_point sent = Clock::now();
        kill(m_pid, SIGTERM);
        while (Clock::now() - sent < kLimit) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return Milliseconds(Clock::now() - sent);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
};

struct Timing {
    double shown = 0;
    double search = 0;
    double afterSearch = 0;
    double endOpen = 0;
    double endSearching = 0;
};

bool PressKeys(Window window, const std::string& keys)
{
    return testing_support::RunCommand("xdotool windowfocus --sync " + std::to_string(window) +
                                       " key --clearmodifiers " + keys) == 0;
}

// What the keys that open the dialog brought: the busy box or the dialog, and when they were pressed.
struct Opening {
    std::string first;
    Window window = 0;
    Clock::time_point pressed;
};

// Presses the keys that open the dialog on the last row until the busy box or the dialog shows.
bool PressUntilShown(CWindowWatch& watch, Window main, int objects, Opening& opening)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        opening.pressed = Clock::now();
        PressKeys(main, "End Return");
        opening.window = watch.WaitForMap({kBusy, Caption(objects)}, kKeysAnswered, &opening.first);
        if (opening.window != 0)
            return true;
    }
    return false;
}

// Starts the program, opens the dialog once and closes it, untimed: the program has then ended
// its start, and its window takes keys. Then opens it again, as PressUntilShown; null when
// something did not come.
std::unique_ptr<CProgram> StartAndOpen(CWindowWatch& watch, const std::string& program, int objects, Opening& opening)
{
    watch.Skip();
    auto running = std::make_unique<CProgram>(program);
    const Window main = running->Started() ? watch.WaitForMap({kMain}, kLimit, nullptr) : 0;
    if (main == 0 || !PressUntilShown(watch, main, objects, opening))
        return nullptr;
    const Window dialog =
        opening.first == kBusy ? watch.WaitForMap({Caption(objects)}, kLimit, nullptr) : opening.window;
    if (dialog == 0 || !PressKeys(dialog, "Escape") || !watch.WaitForUnmap(dialog) ||
        !PressUntilShown(watch, main, objects, opening))
        return nullptr;
    return running;
}

// One round at one size: the dialog opened and the program ended from it, then the program
// ended during the search.
bool MeasureRound(CWindowWatch& watch, const std::string& program, int objects, Timing& timing)
{
    Opening opening;
    std::unique_ptr<CProgram> running = StartAndOpen(watch, program, objects, opening);
    if (!running)
        return false;
    // Without the busy box seen, the whole opening counts as the window's own work.
    Clock::time_point searchEnd = opening.pressed;
    if (opening.first == kBusy) {
        const Clock::time_point searchStart = watch.LastSeen();
        if (!watch.WaitForUnmap(opening.window))
            return false;
        searchEnd = watch.LastSeen();
        timing.search = Milliseconds(searchEnd - searchStart);
        if (watch.WaitForMap({Caption(objects)}, kLimit, nullptr) == 0)
            return false;
    }
    timing.shown = Milliseconds(watch.LastSeen() - opening.pressed);
    timing.afterSearch = Milliseconds(watch.LastSeen() - searchEnd);
    timing.endOpen = running->Terminate();
    running = StartAndOpen(watch, program, objects, opening);
    if (!running)
        return false;
    timing.endSearching = running->Terminate();
    return timing.endOpen >= 0 && timing.endSearching >= 0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Timing Medians(const std::vector<Timing>& rounds)
{
    const auto median = [&rounds](double Timing::*field) {
        std::vector<double> values;
        for (const Timing& round : rounds)
            values.push_back(round.*field);
        return Median(values);
    };
    return {median(&Timing::shown), median(&Timing::search), median(&Timing::afterSearch), median(&Timing::endOpen),
            median(&Timing::endSearching)};
}

bool Ratio(const std::string& what, double ratio, double goal)
{
    const bool met = ratio <= goal;
    std::printf("  %-56s %7.2f  (goal <= %.1f)%s\n", what.c_str(), ratio, goal, met ? "" : "  MISSED");
    return met;
}

bool Within(const std::string& what, double milliseconds, double goal)
{
    const bool met = milliseconds <= goal;
    std::printf("  %-56s %7.0f  (goal <= %.0f ms)%s\n", what.c_str(), milliseconds, goal, met ? "" : "  MISSED");
    return met;
}

int CannotRun(const std::string& why)
{
    std::fprintf(stderr, "kestrova-bench-token-objects-dialog: %s; the benchmark cannot run\n", why.c_str());
    return 1;
}

// The certificate-registration program that Trevalo started outlives it, as it does for a user.
void StopCertificateRegistration()
{
    EventHandle terminate = nullptr;
    if (OpenNamedEvent(&terminate, kCertRegTerminateEvent) != OS_OK)
        return;
    SignalNamedEvent(terminate);
    CloseNamedEvent(terminate);
}

int Measure(const std::string& program, int rounds)
{
    CWindowWatch watch;
    if (!watch.IsOpen())
        return CannotRun("no X display (set DISPLAY)");
    std::map<int, Timing> medians;
    std::printf("%7s %10s %10s %14s %12s %16s   (ms, medians of %d)\n", "objects", "shown", "search", "after search",
                "end, open", "end, searching", rounds);
    for (const int objects : kSizes) {
        if (!PutToken(objects))
            return CannotRun("cannot make a token of " + std::to_string(objects) + " objects");
        std::vector<Timing> timings(static_cast<size_t>(rounds));
        for (Timing& timing : timings) {
            if (!MeasureRound(watch, program, objects, timing))
                return CannotRun("the dialog did not open or the program did not end, at " +
                                 std::to_string(objects) + " objects");
        }
        const Timing& median = medians[objects] = Medians(timings);
        std::printf("%7d %10.0f %10.0f %14.0f %12.0f %16.0f\n", objects, median.shown, median.search,
                    median.afterSearch, median.endOpen, median.endSearching);
        std::fflush(stdout);
    }
    const auto seen = [](double milliseconds) { return std::max(milliseconds, kFrameMilliseconds); };
    const Timing& small = medians[kSizes[0]];
    const Timing& large = medians[kSizes[std::size(kSizes) - 1]];
    std::printf("\n");
    bool met = Ratio("window's own work, 10,000 objects / 100", seen(large.afterSearch) / seen(small.afterSearch), 2);
    for (const int objects : kSizes) {
        const std::string size = std::to_string(objects) + " objects";
        met &= Within("end from a SIGTERM with the dialog open, " + size, medians[objects].endOpen, 2000);
        met &= Within("end from a SIGTERM during the search, " + size, medians[objects].endSearching, 2000);
    }
    std::printf("\n%s\n", met ? "every goal met" : "goals MISSED");
    return met ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string program = argc > 2 ? argv[2] : Bin("trevalo");
    testing_support::TempRoots roots;
    if (!SetUpDemo(roots.Base() + "/demo"))
        return CannotRun("cannot set the demo up");
    const int result = Measure(program, rounds);
    StopCertificateRegistration();
    return result;
}
