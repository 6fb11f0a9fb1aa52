/*
 * Drives the unblock-method dialog and the token dialog through simulated keys, clicks and events
 * inside their modal loops, and checks the code each returns and what it then reports as chosen.
 * Each case builds a fresh dialog, so no selection carries from one case into the next. RunModal
 * runs the given action while the dialog is modal and returns the code it ended with. The getters
 * are read only after that.
 */
#include <wx/listbox.h>
#include <wx/radiobut.h>

#include "shell/SelectUnblockMethodDialog.h"
#include "shell/TokenDialog.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

class SelectionDialogsTest : public GuiTest {};

TEST_F(SelectionDialogsTest, UnblockMethodChoices)
{
    // chooseOffline moves the selection to the second radio before the click, button is the id
    // clicked, and result and method are the expected return code and selected method.
    struct Case {
        const char* how;
        bool chooseOffline;
        int button;
        int result;
        int method;
    };
    const Case cases[] = {
        {"OK untouched", false, wxID_OK, wxID_OK, CSelectUnblockMethodDialog::kUnlockWithPuk},
        {"off-line, OK", true, wxID_OK, wxID_OK, CSelectUnblockMethodDialog::kOfflineUnlock},
        {"off-line, Cancel", true, wxID_CANCEL, wxID_CANCEL, CSelectUnblockMethodDialog::kOfflineUnlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        CSelectUnblockMethodDialog dialog(nullptr);
        EXPECT_EQ(dialog.GetTitle(), "Unlock PIN");
        const auto radios = FindControls<wxRadioButton>(&dialog);
        ASSERT_EQ(radios.size(), 2u);
        EXPECT_EQ(radios[0]->GetLabel(), "Unlock PIN using the PUK");
        EXPECT_EQ(radios[1]->GetLabel(), "Unlock PIN via off-line PIN unlock");
        // The PUK radio starts selected, which is why the untouched case expects kUnlockWithPuk.
        EXPECT_TRUE(radios[0]->GetValue());
        EXPECT_EQ(dialog.GetDefaultItem(), FindControl<wxButton>(&dialog, wxID_OK));
        const int result = RunModal(dialog, [&] {
            if (c.chooseOffline)
                Keyboard(radios[0]).Press(WXK_DOWN);
            // The two checks confirm that the down arrow moved the selection rather than adding a
            // second one.
            EXPECT_EQ(radios[1]->GetValue(), c.chooseOffline);
            EXPECT_NE(radios[0]->GetValue(), c.chooseOffline);
            Click(FindControl<wxButton>(&dialog, c.button));
        });
        EXPECT_EQ(result, c.result);
        // The "off-line, Cancel" case shows that the selected method follows the radio even when
        // the dialog is cancelled.
        EXPECT_EQ(dialog.GetSelectedMethod(), c.method);
    }
}

class TokenDialogTest : public GuiTest {
protected:
    // The list is found by its window name, not by an id.
    static wxListBox* List(wxWindow* dialog) { return FindControlByName<wxListBox>(dialog, "listBox"); }

    // Slots 7, 3 and 11 are out of order and differ from the row indices, so each expected slot
    // proves the mapping from row to slot rather than the row number. For example, the second row
    // gives 3.
    void AddThree(CTokenDialog& dialog)
    {
        dialog.AddToken("First  ", 7);
        dialog.AddToken(" Second  ", 3);
        dialog.AddToken("Third", 11);
    }
};

TEST_F(TokenDialogTest, RowsKeepOrderAndLoseTrailingBlanks)
{
    CTokenDialog dialog(nullptr);
    EXPECT_EQ(dialog.GetTitle(), "Select a Token");
    EXPECT_EQ(Labels(&dialog), std::vector<wxString>{"Please select a token:"});
    EXPECT_EQ(FindControl<wxButton>(&dialog, wxID_OK)->GetLabel(), "&OK");
    EXPECT_EQ(FindControl<wxButton>(&dialog, wxID_CANCEL)->GetLabel(), "&Cancel");
    EXPECT_EQ(dialog.GetDefaultItem(), FindControl<wxButton>(&dialog, wxID_OK));
    AddThree(dialog);
    const wxArrayString rows = List(&dialog)->GetStrings();
    // Trailing blanks are dropped but leading ones are kept, so " Second  " becomes " Second".
    EXPECT_EQ(std::vector<wxString>(rows.begin(), rows.end()), (std::vector<wxString>{"First", " Second", "Third"}));
    EXPECT_EQ(List(&dialog)->GetSelection(), 0);
}

TEST_F(TokenDialogTest, WaysOfEndingIt)
{
    struct Case {
        const char* how;
        std::function<void(CTokenDialog&)> act;
        int result;
        // std::nullopt is expected whenever the dialog ends without a choice.
        std::optional<CK_SLOT_ID> slot;
    };
    const Case cases[] = {
        {"OK", [](CTokenDialog& d) { Click(FindControl<wxButton>(&d, wxID_OK)); }, wxID_OK, 7},
        {"Enter", [](CTokenDialog& d) { Keyboard(List(&d)).Press(WXK_RETURN); }, wxID_OK, 7},
        {"second row, OK",
         [](CTokenDialog& d) {
             Keyboard(List(&d)).Press(WXK_DOWN);
             EXPECT_EQ(List(&d)->GetSelection(), 1);
             Click(FindControl<wxButton>(&d, wxID_OK));
         },
         wxID_OK, 3},
        {"double-click on the third row",
         [](CTokenDialog& d) {
             List(&d)->SetSelection(2);
             // The double-click is built by hand, carrying row 2 as its int, and is sent straight
             // to the list. The expected slot 11 is the third one added.
             wxCommandEvent doubleClick(wxEVT_LISTBOX_DCLICK, List(&d)->GetId());
             doubleClick.SetEventObject(List(&d));
             doubleClick.SetInt(2);
             List(&d)->HandleWindowEvent(doubleClick);
         },
         wxID_OK, 11},
        // Closing is no choice, whatever row was selected.
        {"second row, close box",
         [](CTokenDialog& d) {
             List(&d)->SetSelection(1);
             d.Close();
         },
         wxID_CANCEL, std::nullopt},
        {"Escape", [](CTokenDialog& d) { Keyboard(List(&d)).Press(WXK_ESCAPE); }, wxID_CANCEL, std::nullopt},
        {"second row, Cancel",
         [](CTokenDialog& d) {
             // Unlike the unblock dialog, Cancel here reports no choice even though a row was
             // selected.
             Keyboard(List(&d)).Press(WXK_DOWN);
             Click(FindControl<wxButton>(&d, wxID_CANCEL));
         },
         wxID_CANCEL, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        CTokenDialog dialog(nullptr);
        AddThree(dialog);
        EXPECT_EQ(RunModal(dialog, [&] { c.act(dialog); }), c.result);
        EXPECT_EQ(dialog.GetSelectedSlot(), c.slot);
    }
}

TEST_F(TokenDialogTest, EmptyListChoosesNothing)
{
    CTokenDialog dialog(nullptr);
    // OK on an empty list still returns wxID_OK but selects no slot.
    EXPECT_EQ(RunModal(dialog, [&dialog] { Click(FindControl<wxButton>(&dialog, wxID_OK)); }), wxID_OK);
    EXPECT_EQ(dialog.GetSelectedSlot(), std::nullopt);
}

}  // namespace
