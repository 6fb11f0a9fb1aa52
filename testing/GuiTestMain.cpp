#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>

#include "testing/GuiTest.h"
#include "testing/TempRoots.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display; CTest lists them before every run.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    testing_support::TempRoots roots;
    wxApp::SetInstance(new wxApp);
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk()) {
        std::fprintf(stderr, "the toolkit cannot start: GUI tests need a display (run them under xvfb-run)\n");
        return 2;
    }
    testing_support::GuiTestSession session;
    return RUN_ALL_TESTS();
}
