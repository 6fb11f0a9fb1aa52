#include "shell/ShutdownSignal.h"
#include "testing/TestIsolation.h"

namespace {

// A test whose window took a close it could not refuse raised the shut-down for the whole
// process, and only the program's next main window lowers it. A test after it with no such
// window would find its timed pauses cut short at once and a shut-down under way that never began.
const bool kRegistered = [] {
    testing_support::AtEachTestEnd(CShutdownSignal::Lower);
    return true;
}();

}  // namespace
