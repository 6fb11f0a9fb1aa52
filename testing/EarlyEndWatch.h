#pragma once

namespace testing_support {

// A test program that ends before its last test has finished, with exit code 0 (an _Exit in the
// code under test, an exit() from a library), would pass for CTest and for any run that looks at
// the exit code only. Called first in the test program's main: the tests then run in a child
// process, and this process ends with the child's exit code, or its signal, unless the child
// ended with 0 before the test framework was done: then it says so and ends with 1. It watches
// with the framework's premature-exit file; a run that names that file itself (a runner that
// watches it, or a debugger's session that wants the tests in the process it started) and the
// framework's own death-test children run the tests in this process.
void WatchForAnEarlyEnd(int argc, char** argv);

}  // namespace testing_support
