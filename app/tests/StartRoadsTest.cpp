#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/DemoRoad.h"
#include "app/tests/ProgramProcess.h"
#include "platform/Paths.h"
#include "shell/Trevalo.h"
#include "testing/SoftHsmModule.h"
#include "testing/TimeLimits.h"

using namespace demo_road;

namespace {

// A close signal must end the program within 2 s; the margin is for a loaded machine and the
// sanitizer build. A program that ignores it never ends at all.
constexpr std::chrono::seconds kEndLimit = testing_support::HangLimit(std::chrono::seconds(15));

// The program as a user starts it, while it is still starting or has just failed to.
class StartRoads : public DemoRoadTest, public testing::WithParamInterface<int> {};

// The box that tells why the token module could not be loaded ends on a close signal as every
// other box does, and the program with it, as after its window.
TEST_P(StartRoads, ACloseSignalEndsTheLoadFailureBox)
{
    testing_support::UseAsTokenModule(BinPath("libkestrovaprobe.so"));
    ProgramProcess program({});
    ASSERT_FALSE(WaitForWindow("Fatal error").empty()) << VisibleCaptions();
    EXPECT_EQ(program.Signal(GetParam(), kEndLimit), 0);
}

std::string InstanceLock()
{
    return platform::RuntimeRoot() + "/" + std::string(SingleInstanceName().utf8_str());
}

// The single-instance lock is taken early in the start, before the window is made.
bool StartHasTakenItsLock()
{
    return std::filesystem::exists(InstanceLock());
}

// A close signal that comes before the window shows ends the program as one after it: with 0.
TEST_P(StartRoads, ACloseSignalDuringTheStartEndsTheProgram)
{
    // A program that an earlier test ended by a signal leaves its lock, which a start takes over
    // as stale: only this start's own lock tells that it has come that far.
    std::filesystem::remove(InstanceLock());
    ProgramProcess program({});
    const auto deadline = std::chrono::steady_clock::now() + kRoadTimeout;
    while (!StartHasTakenItsLock() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(StartHasTakenItsLock());
    EXPECT_EQ(program.Signal(GetParam(), kEndLimit), 0);
}

// Sets an environment variable for the programs started meanwhile; the old value comes back after.
class EnvironmentChange {
public:
    EnvironmentChange(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentChange()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    EnvironmentChange(const EnvironmentChange&) = delete;
    EnvironmentChange& operator=(const EnvironmentChange&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A close signal that comes while the libraries the program is linked with still run their own
// start-up code, before any code of the program's has run: it is held as one that comes later,
// and the program ends with 0 once its window is up, instead of being killed.
TEST_P(StartRoads, ACloseSignalBeforeTheLibrariesHaveStartedEndsTheProgram)
{
    std::optional<ProgramProcess> program;
    {
        const EnvironmentChange preload("LD_PRELOAD", BinPath("libkestrovaearlysignal.so"));
        const EnvironmentChange signal("KESTROVA_EARLY_SIGNAL", std::to_string(GetParam()));
        // The sanitizer build's runtime would refuse to come after the preloaded library.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const EnvironmentChange order("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") +
                                                          (sanitizer && *sanitizer ? ":" : "") +
                                                          "verify_asan_link_order=0");
        program.emplace(std::vector<std::string>());
    }
    EXPECT_EQ(program->WaitForExit(kEndLimit), 0);
}

std::string SignalName(const testing::TestParamInfo<int>& info)
{
    switch (info.param) {
    case SIGTERM:
        return "Terminate";
    case SIGINT:
        return "Interrupt";
    default:
        return "HangUp";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StartRoads, testing::Values(SIGTERM, SIGINT, SIGHUP), SignalName);

}  // namespace
