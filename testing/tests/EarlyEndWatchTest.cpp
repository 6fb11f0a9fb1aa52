#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "testing/TempRoots.h"

using namespace testing_support;

namespace {

struct Ending {
    const char* test;
    // The probe's exit code as the shell reports it: 128 and the signal for a signal's end.
    int exitCode;
    const char* said;
};

// The probe runs as CTest runs a test program: not watched by anyone, in a shell's process.
TEST(EarlyEndWatchTest, ATestProgramEndsAsItsTestsDidAndFailsWhenItEndsBeforeThem)
{
    const Ending endings[] = {
        {"Passes", 0, "[  PASSED  ] 1 test."},
        {"Fails", 1, "[  FAILED  ] Probe.Fails"},
        {"EndsTheProcessWithZero", 1, "ended with exit code 0 before its last test had finished"},
        {"Aborts", 128 + SIGABRT, "[ RUN      ] Probe.Aborts"},
    };
    const std::string output = std::string(std::getenv("HOME")) + "/probe-output";
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.test);
        const int status = std::system(("env -u TEST_PREMATURE_EXIT_FILE '" + std::string(KESTROVA_BIN_DIR) +
                                        "/kestrova-early-end-probe' --gtest_filter=Probe." + ending.test + " >'" +
                                        output + "' 2>&1")
                                           .c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), ending.exitCode);
        const std::string said = ReadTextFile(output);
        EXPECT_NE(said.find(ending.said), std::string::npos) << said;
    }
}

}  // namespace
