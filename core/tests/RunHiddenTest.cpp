#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/OsHelpers.h"
#include "testing/TimeLimits.h"

namespace {

// What the spawn probe reported about itself, read from a FIFO: reading ends when the
// probe has written everything and gone.
struct ProbeReport {
    pid_t pid = 0;
    bool sessionLeader = false;
    std::vector<std::string> arguments;
    std::vector<std::string> descriptors;
};

std::string ReportPath()
{
    const std::string path = std::string(std::getenv("HOME")) + "/probe-report";
    unlink(path.c_str());
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
}

ProbeReport ReadReport(const std::string& path)
{
    ProbeReport report;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        if (key == "pid")
            report.pid = std::stoi(value);
        else if (key == "session-leader")
            report.sessionLeader = value == "1";
        else if (key == "arg")
            report.arguments.push_back(value);
        else if (key == "fd")
            report.descriptors.push_back(value);
    }
    std::sort(report.descriptors.begin(), report.descriptors.end());
    return report;
}

bool IsGone(pid_t pid)
{
    return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0;
}

}  // namespace

TEST(RunHidden, StartsOurOwnProgramWithNothingInherited)
{
    const std::string report = ReportPath();
    // A descriptor without close-on-exec, as some library might leave one.
    const int leaked = open("/dev/zero", O_RDONLY);
    ASSERT_GE(leaked, 3);

    ASSERT_EQ(RunHidden(("kestrova-spawn-probe.exe " + report + " plain \"two words\"").c_str()), OS_OK);
    const ProbeReport probe = ReadReport(report);
    close(leaked);

    EXPECT_EQ(probe.arguments, (std::vector<std::string> {"plain", "two words"}));
    EXPECT_EQ(probe.descriptors,
        (std::vector<std::string> {"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
    EXPECT_TRUE(probe.sessionLeader);

    // Nobody waits for it, yet it must not linger as a zombie once it has ended.
    const auto deadline = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(10));
    while (!IsGone(probe.pid) && std::chrono::steady_clock::now() < deadline)
        usleep(10000);
    EXPECT_TRUE(IsGone(probe.pid));
}

TEST(RunHidden, RefusesProgramsOutsideItsOwnFolder)
{
    const char* refused[] = {
        "true",                           // only on the search path
        "/usr/bin/true",                  // a path
        "../bin/kestrova-spawn-probe",    // a relative path
        "bin\\kestrova-spawn-probe.exe",  // a Windows-style path
        "no-such-program.exe",
        "",
        "   ",
        "\"\"",
    };
    for (const char* commandLine : refused)
        EXPECT_EQ(RunHidden(commandLine), OS_FAILED) << commandLine;
    EXPECT_EQ(RunHidden(nullptr), OS_FAILED);
}
