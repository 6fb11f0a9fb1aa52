#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>

#include "platform/Registry.h"
#include "testing/GuiTest.h"
#include "testing/PrivateDisplay.h"
#include "testing/EarlyEndWatch.h"
#include "testing/TempRoots.h"
#include "testing/TestIsolation.h"

int main(int argc, char** argv)
{
    testing_support::WatchForAnEarlyEnd(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display; CTest lists them before every run.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    testing_support::TempRoots roots;
    testing_support::IsolateEachTest(roots);
    testing_support::PrivateDisplay display;
    if (!display.IsOk())
        return 2;
    wxApp::SetInstance(new wxApp);
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk()) {
        std::fprintf(stderr, "the toolkit cannot start on the test display\n");
        return 2;
    }
    // As in the program: the GUI thread's changes wait for another holder of a hive's lock only so long.
    platform::LimitRegistryLockWaits(platform::kGuiRegistryLockWait);
    testing_support::GuiTestSession session;
    return RUN_ALL_TESTS();
}
