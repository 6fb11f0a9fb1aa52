#pragma once

// Some faults are the system's: a user whose inotify instances have run out, say. A test of
// them runs in a copy of its test program started with a probe library preloaded
// (testing/probes), which makes the system's calls fail as that user's do, while the tests
// around it run on a sound system:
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

// In the test program as started: runs the current test alone in a fresh start of the program,
// with the library preloaded and the variables set, fails the test when the copy fails it (or
// does not end within a hang limit) and returns true. In the copy itself: false at once.
bool RanInPreloadedCopy(const std::string& library, const std::vector<std::pair<std::string, std::string>>& variables);

}  // namespace testing_support
