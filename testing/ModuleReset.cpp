#include "core/CardConnection.h"
#include "core/CryptokiLibrary.h"
#include "core/JavaCardLibrary.h"
#include "testing/TestIsolation.h"

namespace {

// A test that loaded the token module, the Java Card library or the PC/SC library, or shut the
// module down, leaves the next test a process that binds them afresh from that test's own
// folders and registry, as the program's start does.
const bool kRegistered = [] {
    testing_support::AtEachTestEnd([] {
        StopCryptokiLibrary();
        UnloadCryptokiModule();
        ReleaseCryptokiLibrary();
        UnbindPcsc();
        ReleaseJavaCardLibrary();
    });
    return true;
}();

}  // namespace
