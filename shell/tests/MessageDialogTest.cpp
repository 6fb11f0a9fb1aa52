/*
 * Checks the message box class and the helpers that show it: how the style flags pick the icon,
 * the buttons and their order, which answer each button, key or the close box gives, and how the
 * box is placed and sized. It also checks how token and certificate-store error codes become the
 * words shown. Boxes shown by a helper are reached through wxTEST_DIALOG with DriveDialog or
 * ExpectDialog, which get the box while it is shown. Boxes built directly are inspected without a
 * loop, or run with RunModal and an action inside their loop. Icons are compared by pixels against
 * the art provider's bitmaps, so a separate test makes sure the four icons differ.
 */
#include <wx/artprov.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/statbmp.h>

#include "shell/MessageDialog.h"
#include "shell/MessageHelpers.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

// Every test here gets GuiTest's set-up and teardown through this empty fixture.
class MessageDialogTest : public GuiTest {};

// Labels come back in the order FindControls yields the buttons, and the expectations compare
// whole vectors, so order counts: a question box must give No before Yes.
std::vector<wxString> ButtonLabels(wxWindow* root)
{
    std::vector<wxString> labels;
    for (wxButton* button : FindControls<wxButton>(root))
        labels.push_back(button->GetLabel());
    return labels;
}

TEST_F(MessageDialogTest, StyleChoosesIconAndButtons)
{
    // One row per style: the flags given to the constructor, the art id of the icon it must show,
    // and the button labels in order.
    struct Case {
        long style;
        wxArtID icon;
        std::vector<wxString> buttons;
    };
    const Case cases[] = {
        {wxICON_WARNING, wxART_WARNING, {"&OK"}},
        {wxICON_ERROR, wxART_ERROR, {"&OK"}},
        // In the platform's own order, as every dialog of the program: on GTK the answer Yes last.
        {wxICON_QUESTION, wxART_QUESTION, {"&No", "&Yes"}},
        {wxICON_INFORMATION, wxART_INFORMATION, {"&OK"}},
        {0, wxART_INFORMATION, {"&OK"}},
        // The icon follows the first of warning, error and question; the buttons follow question alone.
        {wxICON_ERROR | wxICON_QUESTION, wxART_ERROR, {"&No", "&Yes"}},
    };
    for (const Case& c : cases) {
        // The trace prints the style number, so a failure names its case, e.g. 0 for the box
        // without an icon flag.
        SCOPED_TRACE(c.style);
        CMessageDialog box(nullptr, "Caption", "Some text", c.style);
        EXPECT_EQ(box.GetTitle(), "Caption");
        EXPECT_EQ(Labels(&box), std::vector<wxString>{"Some text"});
        const auto icons = FindControls<wxStaticBitmap>(&box);
        // ASSERT ends the whole test when there is not exactly one bitmap, so icons[0] is never
        // read from an empty vector.
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_TRUE(SamePixels(icons[0]->GetBitmap(), wxArtProvider::GetBitmap(c.icon, wxART_OTHER)));
        EXPECT_EQ(ButtonLabels(&box), c.buttons);
        // Button positions are compared only after Layout has placed them.
        box.Layout();
        // Two-button boxes only: No (wxID_CANCEL) must lie left of Yes (wxID_OK), matching the GTK
        // order given in the case comment.
        if (c.buttons.size() == 2) {
            EXPECT_LT(FindControl<wxButton>(&box, wxID_CANCEL)->GetPosition().x,
                      FindControl<wxButton>(&box, wxID_OK)->GetPosition().x);
        }
        // Both the single OK and the Yes button carry wxID_OK, so in every case that button must
        // exist and be the default item.
        auto* first = FindControl<wxButton>(&box, wxID_OK);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(box.GetDefaultItem(), first);
        // A wxID_CANCEL button exists exactly when the row lists two labels.
        EXPECT_EQ(FindControl<wxButton>(&box, wxID_CANCEL) != nullptr, c.buttons.size() == 2);
    }
}

TEST_F(MessageDialogTest, IconsOfTheFourStylesDiffer)
{
    // Otherwise the icon check above would prove nothing.
    const wxArtID ids[] = {wxART_WARNING, wxART_ERROR, wxART_QUESTION, wxART_INFORMATION};
    // All 16 ordered pairs are compared, a bitmap with itself included. Equal pixels are expected
    // only when a == b, so a match in the style test can only come from the right icon.
    for (const wxArtID& a : ids)
        for (const wxArtID& b : ids)
            EXPECT_EQ(SamePixels(wxArtProvider::GetBitmap(a, wxART_OTHER), wxArtProvider::GetBitmap(b, wxART_OTHER)),
                      a == b);
}

TEST_F(MessageDialogTest, QuestionAnswers)
{
    // `answer` acts on the shown box; `yes` is what AskQuestion must return. Only the Yes button
    // and the Enter key give true.
    struct Case {
        const char* how;
        std::function<void(CMessageDialog&)> answer;
        bool yes;
    };
    const Case cases[] = {
        {"Yes button", [](CMessageDialog& box) { Click(FindControl<wxButton>(&box, wxID_OK)); }, true},
        {"No button", [](CMessageDialog& box) { Click(FindControl<wxButton>(&box, wxID_CANCEL)); }, false},
        {"close box", [](CMessageDialog& box) { box.Close(); }, false},
        {"Enter key", [](CMessageDialog& box) { Keyboard(FindControl<wxButton>(&box, wxID_OK)).Press(WXK_RETURN); },
         true},
        {"Escape key",
         [](CMessageDialog& box) { Keyboard(FindControl<wxButton>(&box, wxID_OK)).Press(WXK_ESCAPE); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Starts opposite the expected value, so a case passes only if AskQuestion's result was
        // really assigned; for "Yes button" it starts false.
        bool answer = !c.yes;
        // The title checked inside is the caption AskQuestion gives its box; the call given no
        // caption still shows "Question".
        wxTEST_DIALOG(answer = AskQuestion(nullptr, "Go on?"), DriveDialog<CMessageDialog>([&c](CMessageDialog& box) {
                          EXPECT_EQ(box.GetTitle(), "Question");
                          c.answer(box);
                      }));
        EXPECT_EQ(answer, c.yes);
    }
}

// Return pressed in haste answers what the box offers first: No where Yes would destroy something.
TEST_F(MessageDialogTest, ADestructiveQuestionOffersNoFirst)
{
    // `offered` is the id of the button that must be the default item and take the focus, wxID_OK
    // for a plain question and wxID_CANCEL for a destructive one.
    struct Case {
        const char* how;
        std::function<bool()> ask;
        int offered;
    };
    const Case cases[] = {
        {"question", [] { return AskQuestion(nullptr, "Import it?"); }, wxID_OK},
        {"destructive question", [] { return AskDestructiveQuestion(nullptr, "Delete it?"); }, wxID_CANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Same inversion as above: false for the plain question, true for the destructive one.
        bool answer = c.offered != wxID_OK;
        wxTEST_DIALOG(answer = c.ask(), DriveDialog<CMessageDialog>([&c](CMessageDialog& box) {
                          EXPECT_EQ(box.GetTitle(), "Question");
                          wxWindow* offered = FindControl<wxButton>(&box, c.offered);
                          EXPECT_EQ(box.GetDefaultItem(), offered);
                          // Focus can reach the button only after the box is shown, so the loop
                          // runs until it does. Return then goes to whatever has the focus,
                          // testing what a hasty keypress really answers.
                          EXPECT_TRUE(RunEventLoopUntil([offered] { return wxWindow::FindFocus() == offered; }));
                          Keyboard(wxWindow::FindFocus()).Press(WXK_RETURN);
                      }));
        // The plain question answers Yes and returns true; the destructive one answers No and
        // returns false.
        EXPECT_EQ(answer, c.offered == wxID_OK);
    }
}

TEST_F(MessageDialogTest, ClosingAnOkBoxIsNoYes)
{
    // A one-button information box: the close box and Escape end it with wxID_CANCEL, Return on OK
    // with wxID_OK.
    const std::pair<const char*, std::function<void(CMessageDialog&)>> ways[] = {
        {"close box", [](CMessageDialog& box) { box.Close(); }},
        {"Escape key", [](CMessageDialog& box) { Keyboard(FindControl<wxButton>(&box, wxID_OK)).Press(WXK_ESCAPE); }},
    };
    for (const auto& [how, close] : ways) {
        SCOPED_TRACE(how);
        CMessageDialog box(nullptr, "Information", "Done", wxICON_INFORMATION);
        // RunModal returns ShowModal's code after running the lambda in the box's loop. `close` is
        // taken by init-capture because a structured binding cannot be named in a lambda capture
        // before C++20.
        EXPECT_EQ(RunModal(box, [&box, &close = close] { close(box); }), wxID_CANCEL);
    }
    CMessageDialog box(nullptr, "Information", "Done", wxICON_INFORMATION);
    EXPECT_EQ(RunModal(box, [&box] { Keyboard(FindControl<wxButton>(&box, wxID_OK)).Press(WXK_RETURN); }), wxID_OK);
}

TEST_F(MessageDialogTest, HelpersUseTheirCaptionAndIcon)
{
    struct Case {
        std::function<void()> show;
        wxString caption;
        wxArtID icon;
    };
    const Case cases[] = {
        {[] { ShowWarning(nullptr, "Text"); }, "Warning", wxART_WARNING},
        {[] { ShowError(nullptr, "Text"); }, "Error", wxART_ERROR},
        {[] { ShowInformation(nullptr, "Text"); }, "Information", wxART_INFORMATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.utf8_str());
        // Unlike DriveDialog, this lambda acts on nothing; it returns a code, wxID_OK here.
        wxTEST_DIALOG(c.show(), ExpectDialog<CMessageDialog>([&c](CMessageDialog& box) {
                          EXPECT_EQ(box.GetTitle(), c.caption);
                          EXPECT_EQ(Labels(&box), std::vector<wxString>{"Text"});
                          // at(0) throws on a box without a bitmap instead of reading past the
                          // end.
                          EXPECT_TRUE(SamePixels(FindControls<wxStaticBitmap>(&box).at(0)->GetBitmap(),
                                                 wxArtProvider::GetBitmap(c.icon, wxART_OTHER)));
                          return wxID_OK;
                      }));
    }
}

// A token's failure in words, with the standard's name of the result for support; a number only
// where the standard has no name for it.
TEST_F(MessageDialogTest, TokenErrorTexts)
{
    // Each expected text has the words for the failure and, in parentheses, the standard's name or
    // else the code in hex with upper-case digits. 0x1B and 0x1C both fall back to "Device error",
    // but only 0x1B has a name, so 0x1C keeps its number. Two different codes share the read-only
    // words, and even the success code 0 reads as a device error.
    const std::pair<CK_RV, const char*> cases[] = {
        {0x06, "Device error (CKR_FUNCTION_FAILED)"},
        {0x10, "Token is read-only (CKR_ATTRIBUTE_READ_ONLY)"},
        {0xE2, "Token is read-only (CKR_TOKEN_WRITE_PROTECTED)"},
        {0x31, "Token out of memory (CKR_DEVICE_MEMORY)"},
        {0x32, "Token removed before the operation could complete (CKR_DEVICE_REMOVED)"},
        {0xA4, "PIN locked: unlock it with Unlock PIN in the Token menu (CKR_PIN_LOCKED)"},
        {0xE0, "Token not present (CKR_TOKEN_NOT_PRESENT)"},
        {0x1B, "Device error (CKR_ACTION_PROHIBITED)"},
        {0x1C, "Device error (0x1C)"},
        {0x00, "Device error (CKR_OK)"},
        {0x1A0, "Device error (CKR_MUTEX_BAD)"},
        {0x200, "Device error (CKR_FUNCTION_REJECTED)"},
        {0x80000001, "Device error (0x80000001)"},
    };
    // Streaming rv adds the failing code to the message.
    for (const auto& [rv, text] : cases)
        EXPECT_EQ(TokenErrorText(rv), text) << rv;
}

// The certificate store's codes are another system's numbers: the user reads only the words.
TEST_F(MessageDialogTest, CryptoErrorTexts)
{
    // Codes from the certificate store map to words only; no code or name appears in any expected
    // text.
    struct Case {
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {2, "A file of the certificate store is missing"},
        {5, "The certificate store may not be read or written"},
        {6, "Internal error: the certificate store was not open"},
        {87, "Internal error: the certificate store was asked for something it does not know"},
        {0x80090003, "The private key of the Digital ID is damaged"},
        {0x8009000B, "The private key belonging to the Digital ID is non-exportable"},
        {0x80090015, "The private key kept for the Digital ID does not belong to its certificate"},
        {0x80090016, "The private key of the Digital ID is missing or cannot be read"},
        {0x80090019, "The private key of the Digital ID is kept in an unknown place"},
        {0x80092004, "The certificate is no longer in the certificate store"},
        {0x8009200B, "The Digital ID's certificate names no private key on this computer"},
        {0x8009200F, "The certificate store's files could not be written"},
        {0x8FFFFF01, "Key size either smaller than 1024 bits or larger than 2048 bits"},
        {0x80090002, "The certificate store failed for an unknown reason"},
        {0, "The certificate store failed for an unknown reason"},
    };
    // 1024 and 2048 are filled into the key-size text only. Unmapped codes such as 0x80090002 and
    // 0 give the same generic sentence.
    for (const Case& c : cases)
        EXPECT_EQ(CryptoErrorText(c.code, 1024, 2048), c.text) << c.code;
}

TEST_F(MessageDialogTest, ErrorHelpersShowTheirTextAsAnError)
{
    // Both helpers must show exactly the text the lookups produce, in a box titled Error with the
    // error icon. The bounds 512 and 4096 show that ShowCryptoError passes its own sizes into the
    // key-size text.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { ShowTokenError(nullptr, 0xA4); },
         "PIN locked: unlock it with Unlock PIN in the Token menu (CKR_PIN_LOCKED)"},
        {[] { ShowCryptoError(nullptr, 0x8FFFFF01, 512, 4096); },
         "Key size either smaller than 512 bits or larger than 4096 bits"},
    };
    for (const auto& [show, text] : cases) {
        // Made a wxString once, so the lambda can compare it directly with the vector of labels.
        const wxString expected = text;
        wxTEST_DIALOG(show(), ExpectDialog<CMessageDialog>([&expected](CMessageDialog& box) {
                          EXPECT_EQ(box.GetTitle(), "Error");
                          EXPECT_EQ(Labels(&box), std::vector<wxString>{expected});
                          EXPECT_TRUE(SamePixels(FindControls<wxStaticBitmap>(&box).at(0)->GetBitmap(),
                                                 wxArtProvider::GetBitmap(wxART_ERROR, wxART_OTHER)));
                          return wxID_OK;
                      }));
    }
}

TEST_F(MessageDialogTest, WorkerTablesShareTheLookup)
{
    // A caller's own table: 0xA0 has a standard name, 0x80001001 does not.
    const ErrorTextRow rows[] = {{0xA0, "PIN incorrect"}, {0x50, "Cancelled"}, {0x80001001, "File not found"}};
    // 0xA0 gives its row's words plus the name; 0x05 has no row and gets the default words plus
    // its name. 0x80001001 gives its row's words alone, and 0x80001002, with neither, keeps its
    // number.
    const std::pair<unsigned long, const char*> cases[] = {
        {0xA0, "PIN incorrect (CKR_PIN_INCORRECT)"},
        {0x05, "Device error (CKR_GENERAL_ERROR)"},
        // The program's own codes: the words of a row say it all; a code without one keeps its number.
        {0x80001001, "File not found"},
        {0x80001002, "Device error (0x80001002)"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(LookupErrorText(rows, code, "Device error"), text) << code;
}

TEST_F(MessageDialogTest, BoxIsCentredOnItsParentOrTheScreen)
{
    // If the frame keeps the asked position and size, its centre is (40 + 300, 60 + 200) = (340,
    // 260).
    wxFrame frame(nullptr, wxID_ANY, "Owner", wxPoint(40, 60), wxSize(600, 400));
    CMessageDialog owned(&frame, "Caption", "Text", wxICON_INFORMATION);
    const wxPoint frameCentre = frame.GetRect().GetPosition() + frame.GetSize() / 2;
    const wxPoint ownedCentre = owned.GetRect().GetPosition() + owned.GetSize() / 2;
    // Two pixels of slack cover halving odd widths and heights, which rounds down.
    EXPECT_NEAR(ownedCentre.x, frameCentre.x, 2);
    EXPECT_NEAR(ownedCentre.y, frameCentre.y, 2);

    CMessageDialog alone(nullptr, "Caption", "Text", wxICON_INFORMATION);
    // The client area of display 0 leaves out space taken by panels, so the unowned box is centred
    // in what is left.
    const wxRect screen = wxDisplay(0u).GetClientArea();
    const wxPoint aloneCentre = alone.GetRect().GetPosition() + alone.GetSize() / 2;
    EXPECT_NEAR(aloneCentre.x, screen.GetLeft() + screen.GetWidth() / 2, 2);
    EXPECT_NEAR(aloneCentre.y, screen.GetTop() + screen.GetHeight() / 2, 2);
}

TEST_F(MessageDialogTest, TextKeepsItsLineBreaks)
{
    CMessageDialog lines(nullptr, "Caption", "first\nsecond", wxICON_INFORMATION);
    EXPECT_EQ(Labels(&lines), std::vector<wxString>{"first\nsecond"});
}

// Taken by value, so the caller's text stays unchanged.
wxString WithoutBlanks(wxString text)
{
    // Drops spaces and newlines, so a wrapped label equals its source however the breaks were
    // placed.
    for (const char* blank : {" ", "\n"})
        text.Replace(blank, "");
    return text;
}

// A long reason (a save's refusal after the file's path) wraps in a box of a prose line's width,
// never one line across the screen, a path longer than a line included; every word of it is shown.
TEST_F(MessageDialogTest, ALongTextWrapsInABoxOfNormalWidth)
{
    const wxString reason = ": the file has other names (hard links), which a new file would part from it; a symbolic "
                            "link stays a link";
    // The texts are prose ending a normal path, a path with one 120-character and one 90-character
    // component wider than a prose line, and 300 characters with no blank at all.
    const wxString texts[] = {
        "The reader selection could not be saved: /var/lib/kestrova/windows/system32/config/HKLM.reg" + reason,
        "The reader selection could not be saved: /tmp/" + wxString(120, 'x') + "/" + wxString(90, 'y') +
            "/config/HKLM.reg" + reason,
        wxString(300, 'z'),
    };
    for (const wxString& text : texts) {
        SCOPED_TRACE(text);
        CMessageDialog box(nullptr, "Error", text, wxICON_ERROR);
        box.Layout();
        auto* label = FindControls<wxStaticText>(&box).at(0);
        // Wrapping may swap a blank for a newline or add a break, so the comparison without blanks
        // proves that no character was lost.
        EXPECT_EQ(WithoutBlanks(label->GetLabelText()), WithoutBlanks(text));
        // At least one break shows that the text wrapped.
        EXPECT_GE(label->GetLabel().Freq('\n'), 1);
        // The width is capped both at 100 average characters of the label's font and at two thirds
        // of the screen's usable width.
        EXPECT_LE(box.GetSize().GetWidth(), 100 * label->GetCharWidth());
        EXPECT_LE(box.GetSize().GetWidth(), wxDisplay(0u).GetClientArea().GetWidth() * 2 / 3);
        // A label no smaller than its best size shows every wrapped line whole.
        EXPECT_GE(label->GetSize().GetWidth(), label->GetBestSize().GetWidth()) << "no line is cut";
        EXPECT_GE(label->GetSize().GetHeight(), label->GetBestSize().GetHeight());
    }
    // Where the text breaks at blanks, only its blanks become line breaks.
    CMessageDialog prose(nullptr, "Error", texts[0], wxICON_ERROR);
    // The check uses the exact text rather than WithoutBlanks, so a break inserted anywhere but at
    // a blank fails.
    EXPECT_EQ(UnwrappedText(*FindControls<wxStaticText>(&prose).at(0)), texts[0]);
}

TEST_F(MessageDialogTest, CountdownClosesTheBoxAsTheCloseBoxWould)
{
    // The last argument is a countdown of 1.
    CMessageDialog box(nullptr, "Question", "Go on?", wxICON_QUESTION, 1);
    // The lambda runs right after the box is shown, before any tick, so the title still carries
    // the remaining count in parentheses.
    const int result = RunModal(box, [&box] { EXPECT_EQ(box.GetTitle(), "Question (1)"); });
    EXPECT_EQ(result, wxID_CANCEL);
    // After the countdown the result equals a press of the close box, and the title is back to the
    // bare caption.
    EXPECT_EQ(box.GetTitle(), "Question");
}

}  // namespace
