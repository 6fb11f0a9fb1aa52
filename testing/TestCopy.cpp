/*
 * Reruns the current test alone in a fresh start of the test program with a changed environment.
 * RanInCopy finds the program through /proc/self/exe and filters it to the test's full name. It
 * builds the copy's environment from this process's, without the report variables, with the copy
 * mark and with the given values laid over it. It then spawns the copy and waits for it within a
 * hang limit. In the copy, the mark makes RanInCopy return false, so the test body runs there. The
 * preloading functions only add LD_PRELOAD and sanitizer options to the values.
 */
#include "testing/TestCopy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "testing/TimeLimits.h"

extern char** environ;

namespace testing_support {

namespace {

const char kCopyMark[] = "KESTROVA_TEST_COPY";

std::string ThisProgram()
{
    char path[4096];
    // readlink does not end the text with a NUL, so the length it returns bounds the string. On
    // failure the path is empty, and the spawn below fails with "cannot start".
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string CurrentTestName()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name();
}

// The copy's environment: this process's, changed, and without what would make the copy write
// over this run's reports.
std::vector<std::string> CopyEnvironment(const EnvironmentValues& variables)
{
    std::map<std::string, std::string> values;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // A copy that kept these would write its one-test reports over the ones of this whole run.
    for (const char* report : {"GTEST_OUTPUT", "XML_OUTPUT_FILE", "TEST_PREMATURE_EXIT_FILE"})
        values.erase(report);
    values[kCopyMark] = "1";
    // The given values are applied last, so they win over any variable of this process with the
    // same name.
    for (const auto& [name, value] : variables)
        values[name] = value;
    std::vector<std::string> environment;
    for (const auto& [name, value] : values)
        environment.push_back(name + "=" + value);
    return environment;
}

// The copy's exit status; -1 when it was ended by a signal or had to be, outliving the limit.
int WaitForCopy(pid_t copy)
{
    const auto deadline = std::chrono::steady_clock::now() + HangLimit(std::chrono::seconds(180));
    int status = 0;
    pid_t ended = 0;
    // waitpid has no timeout of its own, so it is polled every 20 ms until the copy ends or the
    // deadline passes.
    while ((ended = waitpid(copy, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
        ADD_FAILURE() << "the preloaded copy of the test did not end in time";
        kill(copy, SIGKILL);
        waitpid(copy, &status, 0);
        return -1;
    }
    // A waitpid error (-1) or an end by signal both count as -1, a failure.
    return ended == copy && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool RanInCopy(const EnvironmentValues& variables)
{
    // The mark is set only in copies, so a copy never starts a copy of its own.
    if (std::getenv(kCopyMark))
        return false;
    const std::string program = ThisProgram();
    const std::string filter = "--gtest_filter=" + CurrentTestName();
    std::vector<char*> arguments = {const_cast<char*>(program.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<std::string> environment = CopyEnvironment(variables);
    std::vector<char*> entries;
    for (std::string& entry : environment)
        entries.push_back(entry.data());
    entries.push_back(nullptr);
    pid_t copy = -1;
    // No file actions are given, so the copy writes to this process's output and its failures
    // appear above the one reported here.
    if (posix_spawn(&copy, program.c_str(), nullptr, nullptr, arguments.data(), entries.data()) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return true;
    }
    // The copy runs only this test, so exit code 0 means it passed there.
    EXPECT_EQ(WaitForCopy(copy), 0) << "the test failed in its copy (output above)";
    return true;
}

EnvironmentValues PreloadingValues(const std::string& library)
{
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // Existing options are kept ahead of the new one: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    const std::string options = sanitizer && *sanitizer ? std::string(sanitizer) + ":" : std::string();
    // The sanitizer build's runtime would refuse to come after the preloaded library.
    return {{"LD_PRELOAD", library}, {"ASAN_OPTIONS", options + "verify_asan_link_order=0"}};
}

bool RanInPreloadedCopy(const std::string& library, const EnvironmentValues& variables)
{
    EnvironmentValues changed = PreloadingValues(library);
    // The caller's variables come after the preloading ones, so a caller's own LD_PRELOAD or
    // ASAN_OPTIONS wins in CopyEnvironment.
    changed.insert(changed.end(), variables.begin(), variables.end());
    return RanInCopy(changed);
}

}  // namespace testing_support
