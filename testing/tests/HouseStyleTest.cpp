/*
 * Tests the house-style checks of visible text: which strings count as title case or sentence
 * case, which texts are kept as they stand, and how the checks report the texts of windows. The
 * first three tests feed cases straight to the predicates. The last builds dialogs and a frame and
 * expects a nonfatal failure naming the offending title, button, column or menu item when the
 * window is shown or answered.
 */
#include <gtest/gtest-spi.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include "testing/GuiTest.h"
#include "testing/HouseStyle.h"

using namespace testing_support;

namespace {

TEST(HouseStyle, TitleCaseCapitalisesAllButTheSmallWordsInside)
{
    const struct {
        const wchar_t* text;
        bool titleCase;
    } cases[] = {
        {L"Show Token Information", true},
        {L"Show token information", false},
        {L"Install Kestrova in Firefox...", true},
        {L"Install Kestrova In Firefox...", false},
        {L"Select a Directory Containing CA Certificates", true},
        {L"Select A Directory Containing CA Certificates", false},
        // The first and the last word are capitalised whatever they are.
        {L"The End of a Task", true},
        {L"the End of a Task", false},
        {L"Log In", true},
        {L"Log in", false},
        {L"Off-line PIN Unlock Wizard", true},
        {L"Off-line PIN unlock wizard", false},
        // Mnemonic marks are no part of a word; a shown ampersand stands between words.
        {L"&Import Digital ID...", true},
        {L"I&mport Digital ID...", true},
        {L"&import digital ID...", false},
        {L"Copy && Paste", true},
        {L"< &Back", true},
        {L"&Next >", true},
        // Names in quotes, file patterns, file names and numbers keep their own capitals.
        {L"Objects of \"my token\"", true},
        {L"Objects of \u201Cmy token\u201D", true},
        {L"Token Locked - my token", true},
        {L"Token locked - My Token", false},
        {L"Token Information (no token present)", true},
        {L"Token information (No Token)", false},
        {L"Objects of (my token)", true},
        {L"Select a Directory Containing CA Certificates (*.cer, *.der, *.pem, *.crt)", true},
        {L"Save sarnevik.exe", true},
        {L"PIN Tries Left: 3", true},
        {L"Choose (optional) Reader", false},
        {L"", true},
    };
    // In these cases a small word such as "in", "a" or "of" stays lower only inside the text. A
    // parenthesised part at the end keeps its own case, while "(optional)" in the middle does not,
    // and the empty text passes.
    for (const auto& c : cases)
        EXPECT_EQ(InTitleCase(c.text), c.titleCase) << wxString(c.text).utf8_string();
}

TEST(HouseStyle, SentenceCaseCapitalisesTheFirstWordAndNames)
{
    const struct {
        const wchar_t* text;
        bool sentenceCase;
    } cases[] = {
        {L"Token label:", true},
        {L"Token Label:", false},
        {L"PIN equal to confirmed PIN", true},
        {L"PIN equal to Confirmed PIN", false},
        {L"Import CA certificates:", true},
        {L"Import CA Certificates:", false},
        {L"Copy registry settings from a known Java Card:", true},
        {L"Install Kestrova in Firefox for \"Demo User\"", true},
        {L"Personal digital IDs:", true},
        {L"&Show private objects", true},
        {L"Please enter the response. Then pick a new PIN.", true},
        {L"Please enter the response. Then pick a New PIN.", false},
        {L"Version 2.0 is installed", true},
        {L"", true},
    };
    // Only the first word of each sentence and names such as PIN or CA take capitals: in "Then
    // pick a New PIN", "New" is neither, so the text fails.
    for (const auto& c : cases)
        EXPECT_EQ(InSentenceCase(c.text), c.sentenceCase) << wxString(c.text).utf8_string();
}

TEST(HouseStyle, TheKeptTextsStandWithWhatATitleAdds)
{
    const struct {
        const wchar_t* text;
        bool kept;
    } cases[] = {
        {L"Off-line PIN unlock wizard", true},
        {L"Token locked - my token", true},
        {L"Token label*", true},
        {L"Token Label:", true},
        {L"Select a directory containing CA certificates (*.cer, *.der, *.pem, *.crt)", true},
        {L"&Token Label:", true},
        // Only the text itself: another text that begins with it is looked at as any other.
        {L"Token locked out", false},
        {L"Token Label must contain some characters", true},
        {L"Token Label must be short", false},
        {L"Reader selection saved", false},
        {L"", false},
    };
    // The empty text passes both case checks above, yet it is not kept. A kept text is still found
    // with a mnemonic mark before it or a colon or asterisk after it.
    for (const auto& c : cases)
        EXPECT_EQ(KeptAsItStands(c.text), c.kept) << wxString(c.text).utf8_string();
}

class HouseStyleTest : public GuiTest {};

class StyledDialog : public wxDialog {
public:
    explicit StyledDialog(const wxString& title, const wxString& button) : wxDialog(nullptr, wxID_ANY, title)
    {
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(new wxButton(this, wxID_OK, button), 0, wxALL, 5);
        SetSizerAndFit(column);
    }
};

// A dialog's title, buttons and column headings fail the test as it comes on screen, and again
// when a test answers it without showing it; a window's menus as the window comes on screen.
TEST_F(HouseStyleTest, WindowsOutOfTitleCaseFail)
{
    StyledDialog dialog("Reader selection saved", "&Finish");
    // Neither in title case nor kept, the title is reported; "&Finish" is a single word and
    // passes.
    EXPECT_EQ(NotInTitleCase(&dialog), std::vector<std::string>{"title \"Reader selection saved\""});
    EXPECT_NONFATAL_FAILURE(dialog.Show(), "not in title case: title \"Reader selection saved\"");
    dialog.Hide();
    StyledDialog answered("Save Object", "&Save as...");
    // "as" is the last word before the ellipsis, and the last word is capitalised whatever it is,
    // so "&Save as..." fails even though the dialog is never shown.
    EXPECT_NONFATAL_FAILURE(wxTEST_DIALOG(answered.ShowModal(), ExpectDialog<StyledDialog>([](StyledDialog&) {
                                              return wxID_OK;
                                          })),
                            "not in title case: button \"&Save as...\"");

    StyledDialog styled("Task Added", "&Save As...");
    EXPECT_EQ(NotInTitleCase(&styled), std::vector<std::string>());
    // The kept text passes although it is written in sentence case.
    StyledDialog kept("Task added successfully", "&Finish");
    EXPECT_EQ(NotInTitleCase(&kept), std::vector<std::string>());
    auto* list = new wxListCtrl(&styled, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    list->InsertColumn(0, "Task Description");
    list->InsertColumn(1, "Token name*");
    // Columns added after the dialog was built are checked too; "name" is the last word of "Token
    // name*" and is not capitalised.
    EXPECT_EQ(NotInTitleCase(&styled), std::vector<std::string>{"column \"Token name*\""});

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Varnholt");
    auto* menu = new wxMenu;
    menu->Append(wxID_ANY, "&Show token info...");
    auto* bar = new wxMenuBar;
    bar->Append(menu, "&Token");
    frame->SetMenuBar(bar);
    // Menu items are checked as the frame comes on screen, so the failure is expected from Show
    // itself.
    EXPECT_NONFATAL_FAILURE(frame->Show(), "not in title case: menu item \"&Show token info...\"");
    frame->Destroy();
}

}  // namespace
