#pragma once

// Some conditions belong to the machine or the system: a user whose inotify instances have run
// out, a temporary folder with a long path. A test of them runs in a copy of its test program,
// started with the environment changed (and, for a fault of the system's calls, a probe library
// of testing/probes preloaded), while the tests around it run as the machine has them:
//
//   TEST_F(Fixture, FollowsTokensWithoutInotify)
//   {
//       if (RanInPreloadedCopy(std::string(KESTROVA_BIN_DIR) + "/libkestrovainotifyfault.so",
//                              {{"KESTROVA_INOTIFY_FAULT", "instances"}}))
//           return;
//       ... the test itself, which runs in the copy ...
//   }

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using EnvironmentValues = std::vector<std::pair<std::string, std::string>>;

// In the test program as started: runs the current test alone in a fresh start of the program
// with the variables set, fails the test when the copy fails it (or does not end within a hang
// limit) and returns true. In the copy itself: false at once.
bool RanInCopy(const EnvironmentValues& variables);
// The same with the library preloaded into the copy.
bool RanInPreloadedCopy(const std::string& library, const EnvironmentValues& variables);
// The variables that preload the library into the programs started with them.
EnvironmentValues PreloadingValues(const std::string& library);

}  // namespace testing_support
