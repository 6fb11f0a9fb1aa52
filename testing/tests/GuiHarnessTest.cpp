/*
 * Tests the GUI harness itself: a modal dialog no test expected fails and is cancelled,
 * ExpectDialog answers a dialog without showing it, and DriveDialog runs a script inside the modal
 * loop. Clashing mnemonics, toolkit assertions and clicks on disabled buttons fail the test, and
 * the event loop delivers queued calls and deletes destroyed windows. Each failure the harness
 * raises is caught with gtest's spi macros and matched on part of its message.
 */
#include <gtest/gtest-spi.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "testing/GuiTest.h"
#include "testing/Mnemonics.h"

using namespace testing_support;

namespace {

class GuiHarnessTest : public GuiTest {};

// A small dialog with an OK button and a text field, run the way the program runs its dialogs.
class SampleDialog : public wxDialog {
public:
    SampleDialog() : wxDialog(nullptr, wxID_ANY, "Sample")
    {
        // Named "field" so that a test can find it by name with FindControlByName.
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
    // No expectation is set, so the harness fails the test with this message and ends the modal
    // loop with wxID_CANCEL.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(ShowSample(), wxID_CANCEL), "unexpected modal dialog");
}

TEST(Mnemonics, TheLetterAfterTheMark)
{
    const struct {
        const wchar_t* label;
        wchar_t key;
    } cases[] = {
        {L"&Close", L'c'},       {L"Check &Expiration", L'e'}, {L"Tom && Jerry", 0}, {L"Tom && &Jerry", L'j'},
        {L"Salt & pepper", 0},   {L"No mark", 0},              {L"Ends &", 0},       {L"Co&py", L'p'},
    };
    // A doubled ampersand is a shown one, not a mark, and a mark at the end has no letter after
    // it: both give 0. The key is the marked letter in lower case.
    for (const auto& c : cases)
        EXPECT_EQ(MnemonicOf(c.label), c.key) << wxString(c.label).utf8_string();
}

// Two buttons of a dialog on one letter fail the test as the dialog comes on screen, and again
// when a test answers it without showing it.
TEST_F(GuiHarnessTest, TwoControlsOnOneMnemonicFail)
{
    SampleDialog dialog;
    new wxButton(&dialog, wxID_CANCEL, "&Cancel");
    new wxButton(&dialog, wxID_ANY, "&Copy");
    new wxButton(&dialog, wxID_ANY, "Chec&k");
    // &Cancel and &Copy both take c and are reported together; Chec&k takes k and &OK takes o, so
    // neither of those is listed.
    EXPECT_EQ(SharedMnemonics(&dialog), std::vector<std::string>{"&Cancel / &Copy"});
    EXPECT_NONFATAL_FAILURE(dialog.Show(), "two controls on one mnemonic: &Cancel / &Copy");
    dialog.Hide();
    EXPECT_NONFATAL_FAILURE(wxTEST_DIALOG(dialog.ShowModal(), ExpectDialog<SampleDialog>([](SampleDialog&) {
                                              return wxID_OK;
                                          })),
                            "two controls on one mnemonic");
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
    // A SampleDialog shown where a message dialog was expected fails "unexpectedly"; nothing shown
    // where a dialog was expected fails "was not shown".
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
    // The empty script leaves the dialog open, so once the 50 ms have passed RunModal fails the
    // test and ends the dialog with wxID_ABORT.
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
    // Nothing is queued here and the condition never holds, so the wait gives up after 20 ms and
    // returns false.
    EXPECT_FALSE(RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(20)));
}

TEST_F(GuiHarnessTest, DestroyedDialogsAreDeletedByPendingEvents)
{
    auto* dialog = new SampleDialog;
    dialog->Show();
    dialog->Destroy();
    // Destroy only schedules the deletion; processing the pending events deletes the dialog and
    // takes it off the top-level list.
    ProcessPendingEvents();
    EXPECT_TRUE(wxTopLevelWindows.empty());
}

}  // namespace
