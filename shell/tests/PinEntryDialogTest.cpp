/*
 * Checks the PIN entry dialog built by CPinEntryDialog: which red, bold warning lines it shows for
 * a tries count or for token flags, its frame and buttons, and how OK and the two check or cross
 * indicators follow the minimum and maximum PIN lengths. Each test builds a dialog with no parent
 * and reads it back through the GuiTest helpers. The label tests compare the dialog's static
 * texts, in order, with a title, the expected warnings and three fixed lines. The modal tests send
 * keys from inside RunModal's callback, then check the end code and GetPin.
 */
#include <wx/statbmp.h>

#include "resources/IconResources.h"
#include "shell/PinEntryDialog.h"
#include "shell/SecureTextControl.h"
#include "testing/GuiTest.h"
#include "testing/Readability.h"

using namespace testing_support;

namespace {

const wxString kTitle = "To log in to \"Token\"";
const wxString kEarlier = "The PIN has previously been entered incorrectly";
const wxString kIncorrect = "PIN incorrect";
const wxString kLastTry = "WARNING: You have only 1 attempt left!";
const wxString kMayLock = "WARNING: Repeated login failures may lock the token!";
// The lines that follow any warning; they match the limits 4 and 8 that the label-checking tests
// build their dialogs with.
const std::vector<wxString> kRest = {"Enter PIN:", "Minimum PIN length 4 bytes", "Maximum PIN length 8 bytes"};

// All static texts of a dialog in order: the title, then the given warning lines, then kRest; an
// empty warning gives just the title and kRest.
std::vector<wxString> Expected(std::vector<wxString> warning)
{
    std::vector<wxString> labels{kTitle};
    labels.insert(labels.end(), warning.begin(), warning.end());
    labels.insert(labels.end(), kRest.begin(), kRest.end());
    return labels;
}

class PinEntryDialogTest : public GuiTest {
protected:
    // The first secure field found; at() throws when there is none, so the test fails instead of
    // dereferencing null.
    static CSecureTextControl* Field(wxWindow* dialog) { return FindControls<CSecureTextControl>(dialog).at(0); }
    static wxButton* Ok(wxWindow* dialog) { return FindControl<wxButton>(dialog, wxID_OK); }
    // Whether the indicator's bitmap has exactly the pixels of the named icon resource loaded at
    // 16 by 16.
    static bool Shows(wxStaticBitmap* indicator, const char* icon)
    {
        return SamePixels(indicator->GetBitmap(), LoadIconResource(icon, wxSize(16, 16)));
    }
};

TEST_F(PinEntryDialogTest, WarningsFromTheTriesCount)
{
    struct Case {
        unsigned maxTries;
        unsigned triesLeft;
        bool firstPrompt;
        std::vector<wxString> warning;
    };
    // Traced: full tries on a first prompt warn of nothing; fewer tries add the earlier-failure
    // line on a first prompt, or PIN incorrect on a later one, then the may-lock line with the
    // count; one try left, even 1 of 1, gives the last-try warning instead of the count.
    const Case cases[] = {
        {3, 3, true, {}},
        {3, 2, true, {kEarlier, kMayLock + "\nYou have 2 tries remaining"}},
        {3, 2, false, {kIncorrect, kMayLock + "\nYou have 2 tries remaining"}},
        {3, 1, true, {kEarlier, kLastTry}},
        {1, 1, true, {kEarlier, kLastTry}},
        {10, 0, false, {kIncorrect, kMayLock + "\nYou have 0 tries remaining"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxTries << "/" << c.triesLeft << " first " << c.firstPrompt);
        // The unsigned tries arguments select the tries-count form of the constructor, where the
        // flags test below passes bools.
        CPinEntryDialog dialog(nullptr, "Token", 4, 8, c.maxTries, c.triesLeft, c.firstPrompt);
        EXPECT_EQ(Labels(&dialog), Expected(c.warning));
        // Every warning line must be red and bold, a two-line one included, which is found by its
        // whole text.
        for (const wxString& line : c.warning) {
            auto* label = FindControlByLabel<wxStaticText>(&dialog, line);
            EXPECT_EQ(label->GetForegroundColour(), wxColour(255, 0, 0));
            EXPECT_EQ(label->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        }
    }
}

TEST_F(PinEntryDialogTest, WarningsFromTheTokenFlags)
{
    struct Case {
        bool countGood;
        bool finalTry;
        bool firstPrompt;
        std::vector<wxString> warning;
    };
    // Without a count, the may-lock line carries no tries number; a final try gives the last-try
    // warning instead, and firstPrompt picks the first line as in the tries test.
    const Case cases[] = {
        {true, false, true, {}},
        {true, true, true, {kEarlier, kLastTry}},
        {false, false, true, {kEarlier, kMayLock}},
        {false, true, false, {kIncorrect, kLastTry}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "good " << c.countGood << " final " << c.finalTry);
        CPinEntryDialog dialog(nullptr, "Token", 4, 8, c.countGood, c.finalTry, c.firstPrompt);
        EXPECT_EQ(Labels(&dialog), Expected(c.warning));
    }
}

// The bold warnings are wider and taller than the normal font would make them: shown whole.
TEST_F(PinEntryDialogTest, WarningsAreShownWhole)
{
    // 2 of 3 tries on a first prompt gives both warning lines, one of them two lines long.
    CPinEntryDialog dialog(nullptr, "Token", 4, 8, 3u, 2u, true);
    dialog.Show();
    // Sizes are only final once the window is on screen, so clipping is measured after it shows
    // and its pending layout events have run.
    ASSERT_TRUE(RunEventLoopUntil([&] { return dialog.IsShownOnScreen(); }));
    ProcessPendingEvents();
    EXPECT_EQ(ClippedTexts(&dialog), std::vector<std::string>());
}

TEST_F(PinEntryDialogTest, FrameOfTheDialog)
{
    // Trailing spaces and a tab in the token name are dropped from the title line, which still
    // equals kTitle.
    CPinEntryDialog dialog(nullptr, "Token  \t ", 4, 8, 3u, 3u, true);
    EXPECT_EQ(dialog.GetTitle(), "Enter PIN");
    EXPECT_EQ(Labels(&dialog).at(0), kTitle);
    EXPECT_TRUE(dialog.HasFlag(wxSTAY_ON_TOP));
    EXPECT_FALSE(dialog.HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(dialog.HasFlag(wxSYSTEM_MENU));
    EXPECT_EQ(FindControl<wxButton>(&dialog, wxID_CANCEL)->GetLabel(), "&Cancel");
    EXPECT_EQ(Ok(&dialog)->GetLabel(), "&OK");
    EXPECT_EQ(dialog.GetDefaultItem(), Ok(&dialog));
    EXPECT_EQ(Field(&dialog)->GetSize().GetWidth(), CSecureTextControl::GetDefaultWidth());
    EXPECT_TRUE(Field(&dialog)->HasFlag(wxTE_PROCESS_ENTER));
}

TEST_F(PinEntryDialogTest, OkFollowsTheLengthRules)
{
    CPinEntryDialog dialog(nullptr, "Token", 4, 8, 3u, 3u, true);
    const auto indicators = FindControls<wxStaticBitmap>(&dialog);
    ASSERT_EQ(indicators.size(), 2u);
    struct Step {
        const char* typed;
        bool ok;
        const char* minimum;
        const char* maximum;
    };
    // SendText appends, so the PIN grows to 3, 4, 8 and then 9 characters: OK is on only at 4 and
    // 8, the minimum indicator turns to a check at 4, and the maximum one turns to a cross at 9.
    const Step steps[] = {
        {"", false, "cross", "check"},      {"123", false, "cross", "check"},
        {"4", true, "check", "check"},      {"5678", true, "check", "check"},
        {"9", false, "check", "cross"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed);
        SendText(Field(&dialog), step.typed);
        EXPECT_EQ(Ok(&dialog)->IsEnabled(), step.ok);
        EXPECT_TRUE(Shows(indicators[0], step.minimum));
        EXPECT_TRUE(Shows(indicators[1], step.maximum));
    }
    // Backspace takes the PIN back to 8 characters, so OK is enabled again and is still the
    // default button.
    SendKey(Field(&dialog), WXK_BACK);
    EXPECT_TRUE(Ok(&dialog)->IsEnabled());
    EXPECT_EQ(dialog.GetDefaultItem(), Ok(&dialog));
}

TEST_F(PinEntryDialogTest, LengthCountsCharactersOfTheSecret)
{
    // With minimum and maximum both 4, OK is enabled only if the typed text counts as exactly 4 in
    // the length the dialog uses.
    CPinEntryDialog dialog(nullptr, "Token", 4, 4, 3u, 3u, true);
    SendText(Field(&dialog), wxString::FromUTF8("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));
    EXPECT_TRUE(Ok(&dialog)->IsEnabled());
}

TEST_F(PinEntryDialogTest, EmptyPinNeverEnablesOk)
{
    // A token without a minimum still refuses an empty PIN, at the cost of a try.
    CPinEntryDialog dialog(nullptr, "Token", 0, 8, true, false, true);
    // A minimum of 0 still leaves OK off for an empty field; one character enables it, and both
    // Backspace and SetValue back to empty disable it again.
    EXPECT_FALSE(Ok(&dialog)->IsEnabled());
    SendText(Field(&dialog), "1");
    EXPECT_TRUE(Ok(&dialog)->IsEnabled());
    SendKey(Field(&dialog), WXK_BACK);
    EXPECT_FALSE(Ok(&dialog)->IsEnabled());
    Field(&dialog)->SetValue("");
    EXPECT_FALSE(Ok(&dialog)->IsEnabled());
}

TEST_F(PinEntryDialogTest, EnterConfirmsOnlyAPinOfValidLength)
{
    CPinEntryDialog dialog(nullptr, "Token", 4, 8, 3u, 3u, true);
    const int result = RunModal(dialog, [&dialog] {
        // The field has focus when the dialog opens, so the keys below go to it.
        EXPECT_EQ(wxWindow::FindFocus(), Field(&dialog));
        Keyboard keys(Field(&dialog));
        keys.Type("123");
        keys.Press(WXK_RETURN);
        // Pending events run first, so a close queued by the first Return would already have ended
        // the modal loop.
        ProcessPendingEvents();
        EXPECT_TRUE(dialog.IsModal());
        keys.Type("4");
        keys.Press(WXK_RETURN);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetPin(), "1234");
}

// Alt+O is the OK button's mnemonic: it confirms the PIN typed and adds nothing to it.
TEST_F(PinEntryDialogTest, MnemonicConfirmsWithoutTypingIntoThePin)
{
    CPinEntryDialog dialog(nullptr, "Token", 4, 8, 3u, 3u, true);
    const int result = RunModal(dialog, [&dialog] {
        Keyboard keys(Field(&dialog));
        keys.Type("1234");
        keys.Press('O', wxMOD_ALT);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetPin(), "1234");
}

TEST_F(PinEntryDialogTest, CancelAndEscapeCancel)
{
    // Three ways to end the dialog: the Cancel button, Escape in the field, and Close, as a window
    // manager's close request would do; each must give wxID_CANCEL although a valid PIN is typed.
    const std::pair<const char*, std::function<void(CPinEntryDialog&)>> ways[] = {
        {"Cancel", [](CPinEntryDialog& d) { Click(FindControl<wxButton>(&d, wxID_CANCEL)); }},
        {"Escape", [](CPinEntryDialog& d) { Keyboard(Field(&d)).Press(WXK_ESCAPE); }},
        {"window manager", [](CPinEntryDialog& d) { d.Close(); }},
    };
    for (const auto& [how, cancel] : ways) {
        SCOPED_TRACE(how);
        CPinEntryDialog dialog(nullptr, "Token", 4, 8, 3u, 3u, true);
        SendText(Field(&dialog), "1234");
        // The init-capture copies the structured binding's reference into the lambda, since a
        // structured binding cannot be captured directly before C++20.
        EXPECT_EQ(RunModal(dialog, [&dialog, &cancel = cancel] { cancel(dialog); }), wxID_CANCEL);
    }
}

}  // namespace
