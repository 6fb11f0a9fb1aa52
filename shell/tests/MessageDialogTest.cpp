#include <wx/artprov.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/statbmp.h>

#include "shell/MessageDialog.h"
#include "shell/MessageHelpers.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

class MessageDialogTest : public GuiTest {};

std::vector<wxString> ButtonLabels(wxWindow* root)
{
    std::vector<wxString> labels;
    for (wxButton* button : FindControls<wxButton>(root))
        labels.push_back(button->GetLabel());
    return labels;
}

TEST_F(MessageDialogTest, StyleChoosesIconAndButtons)
{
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
        SCOPED_TRACE(c.style);
        CMessageDialog box(nullptr, "Caption", "Some text", c.style);
        EXPECT_EQ(box.GetTitle(), "Caption");
        EXPECT_EQ(Labels(&box), std::vector<wxString>{"Some text"});
        const auto icons = FindControls<wxStaticBitmap>(&box);
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_TRUE(SamePixels(icons[0]->GetBitmap(), wxArtProvider::GetBitmap(c.icon, wxART_OTHER)));
        EXPECT_EQ(ButtonLabels(&box), c.buttons);
        box.Layout();
        if (c.buttons.size() == 2) {
            EXPECT_LT(FindControl<wxButton>(&box, wxID_CANCEL)->GetPosition().x,
                      FindControl<wxButton>(&box, wxID_OK)->GetPosition().x);
        }
        auto* first = FindControl<wxButton>(&box, wxID_OK);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(box.GetDefaultItem(), first);
        EXPECT_EQ(FindControl<wxButton>(&box, wxID_CANCEL) != nullptr, c.buttons.size() == 2);
    }
}

TEST_F(MessageDialogTest, IconsOfTheFourStylesDiffer)
{
    // Otherwise the icon check above would prove nothing.
    const wxArtID ids[] = {wxART_WARNING, wxART_ERROR, wxART_QUESTION, wxART_INFORMATION};
    for (const wxArtID& a : ids)
        for (const wxArtID& b : ids)
            EXPECT_EQ(SamePixels(wxArtProvider::GetBitmap(a, wxART_OTHER), wxArtProvider::GetBitmap(b, wxART_OTHER)),
                      a == b);
}

TEST_F(MessageDialogTest, QuestionAnswers)
{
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
        bool answer = !c.yes;
        wxTEST_DIALOG(answer = AskQuestion(nullptr, "Go on?"), DriveDialog<CMessageDialog>([&c](CMessageDialog& box) {
                          EXPECT_EQ(box.GetTitle(), "Question");
                          c.answer(box);
                      }));
        EXPECT_EQ(answer, c.yes);
    }
}

TEST_F(MessageDialogTest, ClosingAnOkBoxIsNoYes)
{
    const std::pair<const char*, std::function<void(CMessageDialog&)>> ways[] = {
        {"close box", [](CMessageDialog& box) { box.Close(); }},
        {"Escape key", [](CMessageDialog& box) { Keyboard(FindControl<wxButton>(&box, wxID_OK)).Press(WXK_ESCAPE); }},
    };
    for (const auto& [how, close] : ways) {
        SCOPED_TRACE(how);
        CMessageDialog box(nullptr, "Information", "Done", wxICON_INFORMATION);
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
        wxTEST_DIALOG(c.show(), ExpectDialog<CMessageDialog>([&c](CMessageDialog& box) {
                          EXPECT_EQ(box.GetTitle(), c.caption);
                          EXPECT_EQ(Labels(&box), std::vector<wxString>{"Text"});
                          EXPECT_TRUE(SamePixels(FindControls<wxStaticBitmap>(&box).at(0)->GetBitmap(),
                                                 wxArtProvider::GetBitmap(c.icon, wxART_OTHER)));
                          return wxID_OK;
                      }));
    }
}

TEST_F(MessageDialogTest, TokenErrorTexts)
{
    const std::pair<CK_RV, const char*> cases[] = {
        {0x06, "Device error (0x06)"},
        {0x10, "Token is read-only (0x10)"},
        {0xE2, "Token is read-only (0xE2)"},
        {0x31, "Token out of memory (0x31)"},
        {0x32, "Token removed before the operation could complete (0x32)"},
        {0xA4, "PIN locked (0xA4)"},
        {0xE0, "Token not present (0xE0)"},
        {0x1B, "Device error (0x1B)"},
        {0x00, "Device error (0x00)"},
        {0x80000001, "Device error (0x80000001)"},
    };
    for (const auto& [rv, text] : cases)
        EXPECT_EQ(TokenErrorText(rv), text) << rv;
}

TEST_F(MessageDialogTest, CryptoErrorTexts)
{
    struct Case {
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {6, "Internal error (0x06)"},
        {87, "Internal error (0x57)"},
        {234, "Internal error (0xEA)"},
        {0x80090001, "Internal error (0x80090001)"},
        {0x80090003, "Internal error (0x80090003)"},
        {0x80090009, "Internal error (0x80090009)"},
        {0x8009000A, "Internal error (0x8009000A)"},
        {0x8009000D, "Internal error (0x8009000D)"},
        {0x80090015, "Internal error (0x80090015)"},
        {0x8009000B, "The private key belonging to the Digital ID is non-exportable (0x8009000B)"},
        {0x80090016, "The private key of the Digital ID is missing or cannot be read (0x80090016)"},
        {0x80090019, "The private key of the Digital ID is kept in an unknown place (0x80090019)"},
        {0x8FFFFF01, "Key size either smaller than 1024 bits or larger than 2048 bits (0x8FFFFF01)"},
        {0x80090002, "Unknown error (0x80090002)"},
        {0, "Unknown error (0x00)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CryptoErrorText(c.code, 1024, 2048), c.text) << c.code;
}

TEST_F(MessageDialogTest, ErrorHelpersShowTheirTextAsAnError)
{
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { ShowTokenError(nullptr, 0xA4); }, "PIN locked (0xA4)"},
        {[] { ShowCryptoError(nullptr, 0x8FFFFF01, 512, 4096); },
         "Key size either smaller than 512 bits or larger than 4096 bits (0x8FFFFF01)"},
    };
    for (const auto& [show, text] : cases) {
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
    const ErrorTextRow rows[] = {{0xA0, "PIN incorrect"}, {0x50, "Cancelled"}};
    EXPECT_EQ(LookupErrorText(rows, 0xA0, "Device error"), "PIN incorrect (0xA0)");
    EXPECT_EQ(LookupErrorText(rows, 0x05, "Device error"), "Device error (0x05)");
}

TEST_F(MessageDialogTest, BoxIsCentredOnItsParentOrTheScreen)
{
    wxFrame frame(nullptr, wxID_ANY, "Owner", wxPoint(40, 60), wxSize(600, 400));
    CMessageDialog owned(&frame, "Caption", "Text", wxICON_INFORMATION);
    const wxPoint frameCentre = frame.GetRect().GetPosition() + frame.GetSize() / 2;
    const wxPoint ownedCentre = owned.GetRect().GetPosition() + owned.GetSize() / 2;
    EXPECT_NEAR(ownedCentre.x, frameCentre.x, 2);
    EXPECT_NEAR(ownedCentre.y, frameCentre.y, 2);

    CMessageDialog alone(nullptr, "Caption", "Text", wxICON_INFORMATION);
    const wxRect screen = wxDisplay(0u).GetClientArea();
    const wxPoint aloneCentre = alone.GetRect().GetPosition() + alone.GetSize() / 2;
    EXPECT_NEAR(aloneCentre.x, screen.GetLeft() + screen.GetWidth() / 2, 2);
    EXPECT_NEAR(aloneCentre.y, screen.GetTop() + screen.GetHeight() / 2, 2);
}

TEST_F(MessageDialogTest, TextKeepsItsLineBreaksAndWidensTheBox)
{
    CMessageDialog lines(nullptr, "Caption", "first\nsecond", wxICON_INFORMATION);
    EXPECT_EQ(Labels(&lines), std::vector<wxString>{"first\nsecond"});
    const wxString longText(100, 'x');
    CMessageDialog wide(nullptr, "Caption", longText, wxICON_INFORMATION);
    auto* text = FindControlByLabel<wxStaticText>(&wide, longText);
    ASSERT_NE(text, nullptr);
    EXPECT_GE(wide.GetClientSize().GetWidth(), text->GetTextExtent(longText).GetWidth());
}

TEST_F(MessageDialogTest, CountdownClosesTheBoxAsTheCloseBoxWould)
{
    CMessageDialog box(nullptr, "Question", "Go on?", wxICON_QUESTION, 1);
    const int result = RunModal(box, [&box] { EXPECT_EQ(box.GetTitle(), "Question (1)"); });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(box.GetTitle(), "Question");
}

}  // namespace
