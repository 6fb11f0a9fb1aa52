#pragma once

#include <string>

#include "testing/TempRoots.h"

// Runs kestrova-sim on the test's own machine root (the environment carries it); returns
// its exit code. Arguments are a shell command line of the test's own making.
inline int RunSim(const std::string& arguments)
{
    return testing_support::RunCommand(std::string(KESTROVA_BIN_DIR) + "/kestrova-sim " + arguments + " >/dev/null");
}

// The simulated token's file, whose text a test may change to reach a state no command
// makes (an old PIN change date, a used-up retry counter).
inline std::string SimTokenFile(const std::string& hexSerial)
{
    return std::string(getenv("KESTROVA_MACHINE_ROOT")) + "/sim/tokens/" + hexSerial + ".token";
}
