// What the keys reach in a window on a desktop, with a window manager that gives the keyboard to
// each window that comes up and back to its parent when the window goes.
#include <functional>
#include <optional>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "shell/BusyBox.h"
#include "shell/BusyDialog.h"
#include "shell/KeyboardFocusKeeper.h"
#include "shell/MessageDialog.h"
#include "shell/MessageHelpers.h"
#include "testing/GuiTest.h"
#include "testing/WindowManager.h"

using namespace testing_support;

namespace {

constexpr int ID_WRITE = wxID_HIGHEST + 1;

bool BusyBoxActive()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* box = dynamic_cast<CBusyDialog*>(window); box && box->IsShown() && box->IsActive())
            return true;
    return false;
}

// A read-only value first, as the token dialogs show the token's model, then what the user works
// with; its Write button does what the case says.
class WritingDialog : public wxDialog {
public:
    explicit WritingDialog(std::function<void(WritingDialog&)> write)
        : wxDialog(nullptr, wxID_ANY, "Writing"), m_write(std::move(write))
    {
        model = new wxTextCtrl(this, wxID_ANY, "Model 18C4", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
        rows = new wxListBox(this, wxID_ANY);
        rows->Append("first");
        rows->Append("second");
        button = new wxButton(this, ID_WRITE, "&Write");
        auto* close = new wxButton(this, wxID_CANCEL, "&Close");
        auto* column = new wxBoxSizer(wxVERTICAL);
        for (wxWindow* control : std::initializer_list<wxWindow*>{model, rows, button, close})
            column->Add(control, 0, wxALL | wxEXPAND, 5);
        SetSizerAndFit(column);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_write(*this); }, ID_WRITE);
    }

    wxTextCtrl* model;
    wxListBox* rows;
    wxButton* button;

private:
    std::function<void(WritingDialog&)> m_write;
};

// A write under a busy box, which the window manager makes the active window until it goes.
void WriteUnderBusyBox(WritingDialog& dialog)
{
    const CBusyBox busy(&dialog, "Writing...", ModuleCallKind::MayBeGivenUp);
    EXPECT_TRUE(RunEventLoopUntil(BusyBoxActive)) << "the window manager never gave the busy box the keys";
}

class KeyboardFocusKeeperTest : public GuiTest {
protected:
    WindowManager manager;
    CKeyboardFocusKeeper keeper;
};

// After each write the dialog is the active window again with its keys on a control that takes
// them: Escape, pressed on the X server's keyboard, closes it.
TEST_F(KeyboardFocusKeeperTest, KeysReachTheDialogAfterAWrite)
{
    ASSERT_TRUE(manager.IsOk());
    const struct {
        const char* name;
        std::function<void(WritingDialog&)> write;
        std::vector<std::function<void(CMessageDialog&)>> boxes;
    } cases[] = {
        {"the button disables itself", [](WritingDialog& d) { d.button->Disable(); }, {}},
        {"a write under a busy box", WriteUnderBusyBox, {}},
        {"a write under a busy box, then the button goes",
         [](WritingDialog& d) {
             WriteUnderBusyBox(d);
             d.button->Disable();
         },
         {}},
        {"a question, a write under a busy box, then the button goes",
         [](WritingDialog& d) {
             if (!AskQuestion(&d, "Write it?"))
                 return;
             WriteUnderBusyBox(d);
             d.button->Disable();
         },
         {[](CMessageDialog& box) { Click(FindControl<wxButton>(&box, wxID_OK)); }}},
        {"a write under a busy box, then a box that tells it",
         [](WritingDialog& d) {
             WriteUnderBusyBox(d);
             ShowInformation(&d, "Written");
         },
         {[](CMessageDialog& box) { Click(FindControl<wxButton>(&box, wxID_OK)); }}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WritingDialog dialog(c.write);
        const int result = RunModal(dialog, [&] {
            ASSERT_TRUE(Active(dialog));
            dialog.button->SetFocus();
            ASSERT_TRUE(RunEventLoopUntil([&] { return wxWindow::FindFocus() == dialog.button; }));
            if (c.boxes.empty()) {
                Click(dialog.button);
            } else {
                wxTEST_DIALOG(Click(dialog.button), DriveDialog<CMessageDialog>(c.boxes.front()));
            }
            EXPECT_TRUE(RunEventLoopUntil([&] { return KeysReach(dialog); }));
            wxUIActionSimulator().Char(WXK_ESCAPE);
            EXPECT_TRUE(RunEventLoopUntil([&] { return !dialog.IsModal(); }));
        });
        EXPECT_EQ(result, wxID_CANCEL);
    }
}

}  // namespace
