#pragma once

#include <functional>

#include "testing/TempRoots.h"

namespace testing_support {

// Gives every test the process as the test before it found it, so that a test passes the same
// alone, after any other, and under --gtest_repeat: at each test's end the process's
// environment and working folder are put back as they were at the test's start, and the files tests left in the
// temporary roots and home are removed (the roots' own folders stay, with their names).
void IsolateEachTest(const TempRoots& roots);

// Process-wide state that a test program's code keeps (a loaded token module, say) and that
// must go at each test's end, before its files do. Called from static initialisers of the test
// programs that keep such state.
void AtEachTestEnd(std::function<void()> reset);

}  // namespace testing_support
