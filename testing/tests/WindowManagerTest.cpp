#include <wx/frame.h>

#include <memory>
#include <vector>

#include "testing/GuiTest.h"
#include "testing/WindowManager.h"

using namespace testing_support;

namespace {

class WindowManagerTest : public GuiTest {
protected:
    // A window of each kind whose frame the toolkit remembers apart.
    static std::vector<std::unique_ptr<wxFrame>> Windows(const wxString& title)
    {
        std::vector<std::unique_ptr<wxFrame>> windows;
        for (const long style : {long(wxDEFAULT_FRAME_STYLE), long(wxCAPTION), long(wxBORDER_NONE), long(wxCAPTION | wxFRAME_TOOL_WINDOW)})
            windows.push_back(
                std::make_unique<wxFrame>(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(300, 200), style));
        return windows;
    }

    // The toolkit asks the manager for the frame before it first shows a window, and keeps the
    // window's size by making room for the frame inside it.
    static void ExpectFramedInside(wxFrame& window)
    {
        EXPECT_TRUE(RunEventLoopUntil([&] {
            return window.GetSize() == wxSize(300, 200) && window.GetClientSize().GetHeight() < 200;
        })) << "the window was framed without the toolkit knowing";
    }
};

// Windows that come up as soon as the manager is there are laid out for the frames they get.
TEST_F(WindowManagerTest, WindowsShownAsItStartsKnowTheirFrames)
{
    const auto windows = Windows("Early");
    WindowManager manager;
    ASSERT_TRUE(manager.IsOk());
    for (const auto& window : windows)
        window->Show();
    ExpectFramedInside(*windows.front());
}

// The toolkit lays a window out for the frame that the last manager gave a window of its kind.
// A window that was framed when its manager ended leaves that frame behind unless the manager
// takes it along: the next tests' windows would be sized and placed for a frame they lack.
TEST_F(WindowManagerTest, WindowsAfterItHaveNoFrames)
{
    {
        WindowManager manager;
        ASSERT_TRUE(manager.IsOk());
        const auto framed = Windows("Framed");
        for (const auto& window : framed)
            window->Show();
        ExpectFramedInside(*framed.front());
    }
    for (const auto& bare : Windows("Bare"))
        EXPECT_EQ(bare->GetClientSize(), wxSize(300, 200)) << "style " << std::hex << bare->GetWindowStyle();
}

}  // namespace
