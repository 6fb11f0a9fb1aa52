#include <chrono>
#include <gtest/gtest.h>

#include "core/CardConnection.h"
#include "core/CryptokiLibrary.h"
#include "core/JavaCardLibrary.h"
#include "core/ModuleCallsInFlight.h"
#include "testing/TestIsolation.h"
#include "testing/TimeLimits.h"

namespace {

// A call that a test's wait cut short, or a window's clean-up, may still be inside the module
// when the test ends; it returns once the test has let go of what held it.
constexpr std::chrono::seconds kCallsEndLimit = testing_support::HangLimit(std::chrono::seconds(60));

// A test that loaded the token module, the Java Card library or the PC/SC library, or shut the
// module down, leaves the next test a process that binds them afresh from that test's own
// folders and registry, as the program's start does. The module goes only once no call is left
// inside it, as at the program's end: finalising or unloading it under one crashes the process
// or the calls of the tests after it.
const bool kRegistered = [] {
    testing_support::AtEachTestEnd([] {
        if (CModuleCallsInFlight::AwaitNone(kCallsEndLimit) &&
            StopCryptokiLibrary(CModuleDoor::Clock::now() + kCallsEndLimit) && UnloadCryptokiModule()) {
            ReleaseCryptokiLibrary();
        } else {
            ADD_FAILURE() << "a token module call did not return: the module stays loaded for the tests after this";
        }
        UnbindPcsc();
        ReleaseJavaCardLibrary();
    });
    return true;
}();

}  // namespace
