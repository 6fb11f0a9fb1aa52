// Start-up: the time from starting a program to its window being shown, for Trevalo when the
// certificate-registration program is to run but does not yet (Trevalo starts it and waits for
// it), and for a minimal wxWidgets program that shows one frame. The two are started in turns
// (A B A B ...); the medians and their ratio are printed (goal: at most 1.3).
//
//   build/bin/kestrova-bench-startup [ROUNDS]      (default 7; on an X display, DISPLAY set)
//
// A window counts as shown when the X server maps it. Exit codes: 0 the goal met, 2 missed,
// 1 the benchmark could not run.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>

#include "bench/BenchSupport.h"
#include "core/CertificateRegistration.h"
#include "platform/Registry.h"
#include "testing/TempRoots.h"

extern char** environ;

using bench::Median;
using bench::ProgramFolder;
using bench::StopCertificateRegistration;

namespace {

constexpr int kShowLimitMilliseconds = 30000;
// Trevalo's own limit for the certificate-registration program to make its events.
constexpr unsigned long kCertRegReadyMilliseconds = 2000;

// Blocks until the X server maps a top-level window; false at the limit.
bool WaitForMappedWindow(Display* display)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShowLimitMilliseconds);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready {ConnectionNumber(display), POLLIN, 0};
        poll(&ready, 1, static_cast<int>(left.count()));
    }
}

// Seconds from the start to the first window shown; negative when none was shown.
double SecondsToWindow(Display* display, const std::string& program)
{
    XSync(display, True);
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0)
        return -1;
    const bool shown = WaitForMappedWindow(display);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return shown ? seconds : -1;
}

int CannotRun(const std::string& why)
{
    std::fprintf(stderr, "kestrova-bench-startup: %s; the benchmark cannot run\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    testing_support::TempRoots roots;
    std::string error;
    if (platform::RegistryImportText("Windows Registry Editor Version 5.00\n\n"
                                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                                     "\"CertificateRegistration\"=\"sarnevik.exe\"\n",
                                     &error) != 0)
        return CannotRun("cannot set the certificate-registration program's Run entry: " + error);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return CannotRun("no X display (set DISPLAY)");
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const std::vector<std::pair<std::string, std::string>> programs = {
        {"Trevalo", ProgramFolder() + "/trevalo"}, {"minimal wx", ProgramFolder() + "/kestrova-bench-minimal-window"}};
    std::vector<std::vector<double>> seconds(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < programs.size(); ++i) {
            if (!StopCertificateRegistration())
                return CannotRun("the certificate-registration program does not end");
            const double taken = SecondsToWindow(display, programs[i].second);
            if (taken < 0)
                return CannotRun(programs[i].first + " showed no window");
            // What is measured is a start that launches the program. It sets itself up while
            // Trevalo builds its window, and may not be ready when the window shows.
            if (i == 0 && !WaitForCertificateRegistration(kCertRegReadyMilliseconds))
                return CannotRun("Trevalo did not start the certificate-registration program");
            seconds[i].push_back(taken);
        }
    }
    StopCertificateRegistration();
    XCloseDisplay(display);
    for (size_t i = 0; i < programs.size(); ++i) {
        std::printf("%-12s window shown after %.3f s (median of %d; each:", programs[i].first.c_str(),
                    Median(seconds[i]), rounds);
        for (const double taken : seconds[i])
            std::printf(" %.3f", taken);
        std::printf(")\n");
    }
    const double ratio = Median(seconds[0]) / Median(seconds[1]);
    std::printf("Trevalo / minimal wx program: %.2f (goal <= 1.3)%s\n", ratio, ratio <= 1.3 ? "" : "  MISSED");
    return ratio <= 1.3 ? 0 : 2;
}
