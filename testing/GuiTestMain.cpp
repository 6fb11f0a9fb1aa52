#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "testing/TempRoots.h"

namespace {

// A failed toolkit assertion is a fault in the code under test, never a dialog to click away.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line) << "wx assertion failed in " << func.utf8_str() << ": " << cond.utf8_str()
                                          << " " << msg.utf8_str();
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing_support::TempRoots roots;
    wxApp::SetInstance(new wxApp);
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk())
        return 2;
    wxSetAssertHandler(FailOnAssert);
    return RUN_ALL_TESTS();
}
