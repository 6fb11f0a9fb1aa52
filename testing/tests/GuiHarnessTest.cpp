#include <gtest/gtest-spi.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

class GuiHarnessTest : public GuiTest {};

// A small dialog with an OK button and a text field, run the way the program runs its dialogs.
class SampleDialog : public wxDialog {
public:
    SampleDialog() : wxDialog(nullptr, wxID_ANY, "Sample")
    {
        text = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(150, -1), 0, wxDefaultValidator, "field");
        auto* ok = new wxButton(this, wxID_OK, "&OK");
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(text, 0, wxALL, 5);
        column->Add(ok, 0, wxALL, 5);
        SetSizerAndFit(column);
    }
    wxTextCtrl* text;
};

int ShowSample()
{
    SampleDialog dialog;
    return dialog.ShowModal();
}

TEST_F(GuiHarnessTest, UnexpectedDialogFailsAndIsCancelled)
{
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(ShowSample(), wxID_CANCEL), "unexpected modal dialog");
}

TEST_F(GuiHarnessTest, ToolkitAssertionFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("broken invariant"), "broken invariant");
}

TEST_F(GuiHarnessTest, ExpectDialogAnswersWithoutShowing)
{
    int result = 0;
    wxTEST_DIALOG(result = ShowSample(), ExpectDialog<SampleDialog>([](SampleDialog& dialog) {
                      EXPECT_FALSE(dialog.IsShown());
                      EXPECT_NE(FindControlByName<wxTextCtrl>(&dialog, "field"), nullptr);
                      return wxID_OK;
                  }));
    EXPECT_EQ(result, wxID_OK);
}

TEST_F(GuiHarnessTest, ExpectationMismatchesFail)
{
    EXPECT_NONFATAL_FAILURE(wxTEST_DIALOG(ShowSample(), wxExpectModal<wxMessageDialog>(wxID_OK)), "unexpectedly");
    EXPECT_NONFATAL_FAILURE(wxTEST_DIALOG((void)0, ExpectDialog<SampleDialog>([](SampleDialog&) { return wxID_OK; })),
                            "was not shown");
}

TEST_F(GuiHarnessTest, DriveDialogRunsTheScriptInTheModalLoop)
{
    int result = 0;
    wxTEST_DIALOG(result = ShowSample(), DriveDialog<SampleDialog>([](SampleDialog& dialog) {
                      EXPECT_TRUE(dialog.IsModal());
                      Keyboard keys(dialog.text);
                      keys.Type("42");
                      EXPECT_EQ(dialog.text->GetValue(), "42");
                      Click(FindControl<wxButton>(&dialog, wxID_OK));
                  }));
    EXPECT_EQ(result, wxID_OK);
}

TEST_F(GuiHarnessTest, DialogLeftOpenByItsScriptFailsAndIsAborted)
{
    EXPECT_NONFATAL_FAILURE(
        {
            SampleDialog dialog;
            EXPECT_EQ(RunModal(dialog, [] {}, std::chrono::milliseconds(50)), wxID_ABORT);
        },
        "still open");
}

TEST_F(GuiHarnessTest, ClickingADisabledButtonFails)
{
    EXPECT_FATAL_FAILURE(
        {
            SampleDialog dialog;
            FindControl<wxButton>(&dialog, wxID_OK)->Disable();
            Click(FindControl<wxButton>(&dialog, wxID_OK));
        },
        "disabled");
}

TEST_F(GuiHarnessTest, RunEventLoopUntilDeliversQueuedCallsAndTimesOut)
{
    bool called = false;
    wxTheApp->CallAfter([&called] { called = true; });
    EXPECT_TRUE(RunEventLoopUntil([&called] { return called; }));
    EXPECT_FALSE(RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(20)));
}

TEST_F(GuiHarnessTest, DestroyedDialogsAreDeletedByPendingEvents)
{
    auto* dialog = new SampleDialog;
    dialog->Show();
    dialog->Destroy();
    ProcessPendingEvents();
    EXPECT_TRUE(wxTopLevelWindows.empty());
}

}  // namespace
