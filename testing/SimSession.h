#pragma once

// One kestrova-sim process that runs a test's commands in turn ("kestrova-sim batch"), for a
// test that sets up many readers and tokens: a process (and a shell) for each command cost more
// than the test's own work, and on a busy machine more than its time limit.
//
//   SimSession sim(std::string(KESTROVA_BIN_DIR) + "/kestrova-sim");
//   ASSERT_EQ(sim.Run("create 0001 --pin 1234 --insert 'Reader A'"), 0);

#include <string>
#include <sys/types.h>

namespace testing_support {

class SimSession {
public:
    explicit SimSession(std::string program);
    // Ends the process: its input ends, and it ends with it.
    ~SimSession();
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    // Runs one command line (its words split as a shell splits them, nothing expanded) in the
    // process, started at the first call with the test's environment as it is then; the
    // command's exit code, -1 when the process cannot be started or has gone. The command's
    // output goes to output when given.
    int Run(const std::string& commandLine, std::string* output = nullptr);

private:
    bool Start();
    void Stop();

    std::string m_program;
    pid_t m_pid = -1;
    int m_socket = -1;
};

}  // namespace testing_support
