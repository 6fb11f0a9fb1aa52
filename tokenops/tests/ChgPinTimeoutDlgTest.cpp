#include <wx/checkbox.h>
#include <wx/slider.h>

#include "shell/ToolkitSymbols.h"
#include "testing/GuiTest.h"
#include "testing/WindowManager.h"
#include "tokenops/ChgPinTimeoutDlg.h"

using namespace testing_support;

namespace {

bool FocusShown(wxTopLevelWindow& window)
{
    using GetFocusVisible = int (*)(void*);
    const auto getFocusVisible = LookupToolkit<GetFocusVisible>("gtk_window_get_focus_visible");
    return getFocusVisible && getFocusVisible(window.GetHandle()) != 0;
}

class ChgPinTimeoutDlgTest : public GuiTest {};

// On a desktop the control that has the keys, the slider or (with no timeout) the check box,
// shows it from the start, before any key is pressed: the slider showed nothing of it.
TEST_F(ChgPinTimeoutDlgTest, TheControlWithTheKeysShowsItFromTheStart)
{
    WindowManager manager;
    ASSERT_TRUE(manager.IsOk());
    for (const int32_t timeout : {300, -1}) {
        CChgPinTimeoutDlg dialog(nullptr, "Demo token", timeout);
        wxWindow* expected = timeout == -1 ? static_cast<wxWindow*>(FindControls<wxCheckBox>(&dialog).at(0))
                                           : FindControls<wxSlider>(&dialog).at(0);
        RunModal(dialog, [&] {
            ASSERT_TRUE(Active(dialog));
            EXPECT_TRUE(RunEventLoopUntil([&] { return wxWindow::FindFocus() == expected; })) << timeout;
            EXPECT_TRUE(RunEventLoopUntil([&] { return FocusShown(dialog); })) << timeout;
            dialog.EndModal(wxID_CANCEL);
        });
    }
}

}  // namespace
