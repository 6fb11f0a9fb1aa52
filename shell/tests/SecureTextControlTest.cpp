/*
 * Tests CSecureTextControl, a field whose secret, read by GetValue, is kept apart from the native
 * entry's content, which Shown reads and which holds only mask characters. A fixture builds a host
 * dialog with the secure field above a plain wxTextCtrl and counts the secure field's wxEVT_TEXT
 * events. Tests feed it synthetic key, text and mouse events, where a true result means the
 * control kept the event, or real input through Keyboard on a shown host. They cover editing,
 * refused keys and pastes, mouse limits, text written behind the key handling, mnemonics, the
 * entry's input purpose, the default width and WipeText.
 */
#include <dlfcn.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include <chrono>
#include <memory>

#include "core/MaskCharacter.h"
#include "shell/SecretText.h"
#include "shell/SecureTextControl.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

// The character the native entry shows for each character of the secret; Masks repeats it.
const wxChar kMask = GetMaskCharacter();

class SecureTextControlTest : public GuiTest {
protected:
    // Builds a fresh host with a secure field of minimum 4 and the given maximum, 0 by default,
    // and a plain field below it. A new call, as the loops make, replaces the previous host, while
    // m_changes keeps counting, so the loops compare against a count taken before each step.
    CSecureTextControl* MakeField(unsigned maxLength = 0, bool allowNonAscii = false)
    {
        m_host = std::make_unique<wxDialog>(nullptr, wxID_ANY, "Host");
        m_field = new CSecureTextControl(m_host.get(), wxID_ANY, 4, maxLength, wxSize(200, 24), allowNonAscii,
                                         wxTE_PROCESS_ENTER);
        m_plain = new wxTextCtrl(m_host.get(), wxID_ANY, "", wxDefaultPosition, wxSize(200, -1));
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(m_field, 0, wxALL, 5);
        column->Add(m_plain, 0, wxALL, 5);
        m_host->SetSizerAndFit(column);
        // Counts only the secure field's change events, bound on the host by the field's id.
        m_host->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ++m_changes; }, m_field->GetId());
        return m_field;
    }

    void Type(const wxString& text) { SendText(m_field, text); }

    // Real clicks make a multi-click only when the X server stamps them within the toolkit's
    // double-click time, which a loaded machine can stretch. Clicks that selected nothing are
    // made again once a press can no longer join those before it; whether the clicks selected
    // is the toolkit's business, what a key does to the selection is ours.
    void SelectByClicks(Keyboard& keys, int clicks)
    {
        long from = 0;
        long to = 0;
        // Stops at the first attempt whose selection is not empty, with from below to; ten
        // attempts bound the retries.
        for (int attempt = 0; attempt < 10 && from >= to; ++attempt) {
            // The event loop runs for a second first, so the new presses come well apart from
            // those of the previous attempt.
            const auto apart = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            RunEventLoopUntil([apart] { return std::chrono::steady_clock::now() >= apart; });
            keys.ClickMouseRepeatedly(wxMOUSE_BTN_LEFT, clicks);
            m_field->GetSelection(&from, &to);
        }
        EXPECT_LT(from, to) << clicks << " clicks selected nothing";
    }

    // What the native entry holds.
    wxString Shown() const { return m_field->wxTextCtrl::GetValue(); }
    // count mask characters: the native entry's content for a secret of count characters.
    wxString Masks(size_t count) const { return wxString(count, kMask); }

    std::unique_ptr<wxDialog> m_host;
    CSecureTextControl* m_field = nullptr;
    wxTextCtrl* m_plain = nullptr;
    int m_changes = 0;
};

TEST_F(SecureTextControlTest, TypedKeysBecomeTheSecretBehindMasks)
{
    MakeField();
    Type("123");
    EXPECT_EQ(m_field->GetValue(), "123");
    EXPECT_EQ(m_field->GetLineText(0), "123");
    EXPECT_EQ(m_field->GetLineText(1), "");
    EXPECT_EQ(m_field->GetLineLength(0), 3);
    EXPECT_EQ(Shown(), Masks(3));
    EXPECT_EQ(m_field->GetInsertionPoint(), 3);
    // One change event for each typed character.
    EXPECT_EQ(m_changes, 3);
    EXPECT_EQ(m_field->GetName(), "text");
    EXPECT_EQ(m_field->GetMinLength(), 4);
}

TEST_F(SecureTextControlTest, TypingAtTheCaretAndOverASelection)
{
    MakeField();
    Type("1234");
    m_field->SetInsertionPoint(1);
    Type("x");
    EXPECT_EQ(m_field->GetValue(), "1x234");
    // The x went in at caret 1; the selection 2..4 covers 23, which y replaces, leaving the caret
    // after y at 3.
    m_field->SetSelection(2, 4);
    Type("y");
    EXPECT_EQ(m_field->GetValue(), "1xy4");
    EXPECT_EQ(Shown(), Masks(4));
    EXPECT_EQ(m_field->GetInsertionPoint(), 3);
}

TEST_F(SecureTextControlTest, DeletingKeys)
{
    struct Case {
        long from;
        long to;
        int key;
        const char* secret;
    };
    // Traced on 123: Backspace at 0 and Delete at 3 remove nothing; a selection, 0..2 or 1..3, is
    // removed whole by either key.
    const Case cases[] = {
        {3, 3, WXK_BACK, "12"},   {0, 0, WXK_BACK, "123"},   {1, 1, WXK_BACK, "23"},
        {3, 3, WXK_DELETE, "123"}, {1, 1, WXK_DELETE, "13"}, {0, 2, WXK_BACK, "3"},
        {1, 3, WXK_DELETE, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " key " << c.key);
        MakeField();
        Type("123");
        m_field->SetSelection(c.from, c.to);
        const int changesBefore = m_changes;
        EXPECT_TRUE(SendKey(m_field, c.key));
        EXPECT_EQ(m_field->GetValue(), c.secret);
        EXPECT_EQ(Shown(), Masks(strlen(c.secret)));
        // A change event comes only when something was removed, that is when the secret is no
        // longer 3 long.
        EXPECT_EQ(m_changes - changesBefore, strlen(c.secret) == 3 ? 0 : 1);
    }
}

TEST_F(SecureTextControlTest, RefusedKeysKeepWhatWasTyped)
{
    struct Case {
        const char* what;
        std::function<bool(wxWindow*)> press;
        bool allowNonAscii;
    };
    // Each is input the field must refuse: non-ASCII text where it is not allowed, the paste,
    // copy, cut and select-all keys, and Shift+F10; secret, masks and change count must stay as
    // they were.
    const Case cases[] = {
        {"e with acute accent while only ASCII is allowed",
         [](wxWindow* w) { return SendText(w, wxString::FromUTF8("\xC3\xA9")); }, false},
        {"euro sign", [](wxWindow* w) { return SendText(w, wxString::FromUTF8("\xE2\x82\xAC")); }, false},
        {"Ctrl+V", [](wxWindow* w) { return SendKey(w, 22, wxMOD_CONTROL); }, false},
        {"Ctrl+C", [](wxWindow* w) { return SendKey(w, 3, wxMOD_CONTROL); }, true},
        {"Ctrl+X", [](wxWindow* w) { return SendKey(w, 24, wxMOD_CONTROL); }, true},
        {"Ctrl+A", [](wxWindow* w) { return SendKey(w, 1, wxMOD_CONTROL); }, true},
        {"Shift+F10", [](wxWindow* w) { return SendKey(w, WXK_F10, wxMOD_SHIFT); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeField(0, c.allowNonAscii);
        Type("12");
        m_field->SetInsertionPoint(0);
        const int changesBefore = m_changes;
        // True here means the field kept the event rather than passing it on to the native entry.
        EXPECT_TRUE(c.press(m_field));
        EXPECT_EQ(m_field->GetValue(), "12");
        EXPECT_EQ(Shown(), Masks(2));
        EXPECT_EQ(m_field->GetInsertionPoint(), 2);
        EXPECT_EQ(m_changes, changesBefore);
    }
}

TEST_F(SecureTextControlTest, NonAsciiWhenAllowedCountsInUtf8Bytes)
{
    // Non-ASCII allowed with a maximum of 4: the secret length counts characters, 3, while the
    // byte length counts UTF-8 bytes, 4, which equals the maximum.
    MakeField(4, true);
    Type(wxString::FromUTF8("\xC3\xA9" "12"));
    EXPECT_EQ(m_field->GetValue(), wxString::FromUTF8("\xC3\xA9" "12"));
    EXPECT_EQ(m_field->GetSecretLength(), 3u);
    EXPECT_EQ(m_field->GetSecretByteLength(), 4u);
    EXPECT_EQ(Shown(), Masks(3));
}

TEST_F(SecureTextControlTest, CharactersBeyondTheMaximumAreStillTaken)
{
    // The owner shows the secret as too long; the field only beeps.
    MakeField(4);
    Type("12345");
    EXPECT_EQ(m_field->GetValue(), "12345");
}

TEST_F(SecureTextControlTest, WhichKeysGoOnToTheEntry)
{
    struct Case {
        int key;
        int modifiers;
        bool passedOn;
    };
    // Caret moves, Tab, Return and Escape reach the native entry; a caret key with Shift and
    // Insert in every combination are kept back.
    const Case cases[] = {
        {WXK_LEFT, 0, true},          {WXK_HOME, 0, true},         {WXK_END, 0, true},
        {WXK_LEFT, wxMOD_SHIFT, false}, {WXK_END, wxMOD_SHIFT, false}, {WXK_TAB, 0, true},
        {WXK_RETURN, 0, true},        {WXK_ESCAPE, 0, true},       {WXK_INSERT, 0, false},
        {WXK_INSERT, wxMOD_SHIFT, false}, {WXK_INSERT, wxMOD_CONTROL, false},
    };
    MakeField();
    Type("12");
    for (const Case& c : cases)
        EXPECT_EQ(!SendKey(m_field, c.key, c.modifiers), c.passedOn) << c.key << " " << c.modifiers;
    EXPECT_EQ(m_field->GetValue(), "12");
}

TEST_F(SecureTextControlTest, MouseCanOnlyPlaceTheCaret)
{
    // A left-button press, release and plain motion go on to place the caret; double clicks and
    // every middle or right button event are kept back.
    const std::pair<wxEventType, bool> cases[] = {
        {wxEVT_LEFT_DOWN, true},     {wxEVT_LEFT_UP, true},       {wxEVT_MOTION, true},
        {wxEVT_LEFT_DCLICK, false},  {wxEVT_RIGHT_DCLICK, false}, {wxEVT_MIDDLE_DCLICK, false},
        {wxEVT_MIDDLE_DOWN, false},  {wxEVT_MIDDLE_UP, false},    {wxEVT_RIGHT_DOWN, false},
        {wxEVT_RIGHT_UP, false},
    };
    MakeField();
    for (const auto& [type, passedOn] : cases)
        EXPECT_EQ(!SendMouse(m_field, type), passedOn) << type;
    // Motion with the left button down is a drag and must be kept back, as must the context-menu
    // event.
    wxMouseEvent drag(wxEVT_MOTION);
    drag.SetEventObject(m_field);
    drag.SetLeftDown(true);
    EXPECT_TRUE(m_field->HandleWindowEvent(drag)) << "a drag went on to the entry";
    wxContextMenuEvent menu(wxEVT_CONTEXT_MENU, m_field->GetId());
    EXPECT_TRUE(m_field->HandleWindowEvent(menu));
}

TEST_F(SecureTextControlTest, TextOperationsWorkOnTheSecret)
{
    MakeField();
    // SetValue, AppendText and Clear each raise one change, three in all, and appending leaves the
    // caret at the end, at 6.
    m_field->SetValue("abcd");
    EXPECT_EQ(m_field->GetValue(), "abcd");
    EXPECT_EQ(Shown(), Masks(4));
    EXPECT_EQ(m_changes, 1);
    m_field->AppendText("xy");
    EXPECT_EQ(m_field->GetValue(), "abcdxy");
    EXPECT_EQ(Shown(), Masks(6));
    EXPECT_EQ(m_field->GetInsertionPoint(), 6);
    m_field->Clear();
    EXPECT_EQ(m_field->GetValue(), "");
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(m_changes, 3);
}

TEST_F(SecureTextControlTest, ReadOnlyFieldTakesNothing)
{
    MakeField(0, true);
    Type("12");
    // With editing off, typing and both deleting keys leave the secret as it was typed.
    m_field->SetEditable(false);
    Type("3");
    SendKey(m_field, WXK_BACK);
    SendKey(m_field, WXK_DELETE);
    EXPECT_EQ(m_field->GetValue(), "12");
}

TEST_F(SecureTextControlTest, ForeignTextNeverReachesTheSecretOrTheScreen)
{
    // A drop or an input method writes into the entry behind the key handling.
    MakeField();
    Type("12");
    // The base-class call writes straight into the native entry, past the control's key handling;
    // pending events then run before the secret and masks are checked.
    m_field->wxTextCtrl::WriteText("dropped");
    ProcessPendingEvents();
    EXPECT_EQ(m_field->GetValue(), "12");
    EXPECT_EQ(Shown(), Masks(2));
    // Paste goes the same way; the change count stays at the two typed characters, so undoing
    // foreign text raises no change.
    m_field->Paste();
    ProcessPendingEvents();
    EXPECT_EQ(Shown(), Masks(2));
    EXPECT_EQ(m_changes, 2);
}

TEST_F(SecureTextControlTest, PasteKeysAndButtonsBringNothingIn)
{
    MakeField();
    m_host->Show();
    {
        // The clipboard and the primary selection get different texts, so a paste from either
        // would change the secret.
        wxClipboardLocker open;
        ASSERT_TRUE(wxTheClipboard->SetData(new wxTextDataObject("pasted")));
    }
    wxTheClipboard->UsePrimarySelection(true);
    {
        wxClipboardLocker open;
        ASSERT_TRUE(wxTheClipboard->SetData(new wxTextDataObject("primary")));
    }
    wxTheClipboard->UsePrimarySelection(false);

    // The same keys paste into a plain field, so the attempts are real ones; and since pastes
    // arrive in order, the plain field's paste also shows when a stray one would have arrived.
    const auto pasteIntoPlainField = [this] {
        m_plain->Clear();
        Keyboard(m_plain).Press(WXK_INSERT, wxMOD_SHIFT);
        return RunEventLoopUntil([this] { return m_plain->GetValue() == "pasted"; });
    };
    // A first paste into the plain field proves the clipboard works before any attempt on the
    // secure field counts.
    ASSERT_TRUE(pasteIntoPlainField());

    Keyboard keys(m_field);
    keys.Type("12");
    const std::pair<const char*, std::function<void()>> attempts[] = {
        {"Shift+Insert", [&keys] { keys.Press(WXK_INSERT, wxMOD_SHIFT); }},
        {"Ctrl+V", [&keys] { keys.Press('V', wxMOD_CONTROL); }},
        {"Ctrl+Shift+V", [&keys] { keys.Press('V', wxMOD_CONTROL | wxMOD_SHIFT); }},
        {"middle button", [&keys] { keys.ClickMouse(wxMOUSE_BTN_MIDDLE); }},
        {"right button", [&keys] { keys.ClickMouse(wxMOUSE_BTN_RIGHT); }},
        {"menu key", [&keys] { keys.Press(WXK_MENU); }},
        {"Shift+F10", [&keys] { keys.Press(WXK_F10, wxMOD_SHIFT); }},
    };
    for (const auto& [what, attempt] : attempts) {
        SCOPED_TRACE(what);
        attempt();
        ASSERT_TRUE(pasteIntoPlainField());
        EXPECT_EQ(m_field->GetValue(), "12");
        EXPECT_EQ(Shown(), Masks(2));
    }
    m_host->Hide();
}

// A key with Alt or Ctrl held is a command (a mnemonic, a shortcut), never a character of the
// secret; the PIN entry dialog's tests show a mnemonic then pressing its button.
TEST_F(SecureTextControlTest, KeysWithAltOrCtrlAreNeverCharacters)
{
    MakeField();
    m_host->Show();
    struct Case {
        const char* keys;
        int key;
        int modifiers;
    };
    // Each case types 1234 into a cleared field and then presses the command key; the secret and
    // its masks must stay four characters.
    const Case cases[] = {
        {"Alt+O", 'O', wxMOD_ALT},
        {"Alt+E", 'E', wxMOD_ALT},
        {"Alt+Shift+O", 'O', wxMOD_ALT | wxMOD_SHIFT},
        {"Ctrl+O", 'O', wxMOD_CONTROL},
        {"Ctrl+Alt+E", 'E', wxMOD_CONTROL | wxMOD_ALT},
        {"Alt+1", '1', wxMOD_ALT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        m_field->Clear();
        Keyboard keys(m_field);
        keys.Type("1234");
        keys.Press(c.key, c.modifiers);
        EXPECT_EQ(m_field->GetValue(), "1234");
        EXPECT_EQ(Shown(), Masks(4));
    }
    m_host->Hide();
}

// A button's mnemonic typed in the field presses the button, as the PIN entry dialog's OK and the
// enrolment dialog's Enroll are pressed, and leaves the secret as it was.
TEST_F(SecureTextControlTest, AMnemonicTypedInTheFieldPressesItsButton)
{
    const std::pair<const char*, int> mnemonics[] = {{"&OK", 'O'}, {"&Enrol", 'E'}};
    for (const auto& [label, key] : mnemonics) {
        SCOPED_TRACE(label);
        wxDialog host(nullptr, wxID_ANY, "Host");
        auto* field = new CSecureTextControl(&host, wxID_ANY, 4, 8, wxSize(200, 24), false, wxTE_PROCESS_ENTER);
        auto* button = new wxButton(&host, wxID_ANY, label);
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(field, 0, wxALL, 5);
        column->Add(button, 0, wxALL, 5);
        host.SetSizerAndFit(column);
        // The button ends the modal loop with wxID_OK, so the result shows that the mnemonic
        // reached it.
        button->Bind(wxEVT_BUTTON, [&host](wxCommandEvent&) { host.EndModal(wxID_OK); });
        // key is captured by value through an init-capture because a structured binding cannot be
        // captured directly before C++20.
        const int result = RunModal(host, [field, key = key] {
            Keyboard keys(field);
            keys.Type("1234");
            keys.Press(key, wxMOD_ALT);
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(field->GetValue(), "1234");
    }
}

TEST_F(SecureTextControlTest, RealKeysAndFocus)
{
    MakeField();
    m_host->Show();
    int enters = 0;
    m_host->Bind(wxEVT_TEXT_ENTER, [&enters](wxCommandEvent&) { ++enters; }, m_field->GetId());
    Keyboard keys(m_field);
    // Left puts the caret between a and 2, so Backspace removes the a and leaves 12; Return raises
    // one text-enter event, as the field has wxTE_PROCESS_ENTER.
    keys.Type("1a2");
    keys.Press(WXK_LEFT);
    keys.Press(WXK_BACK);
    EXPECT_EQ(m_field->GetValue(), "12");
    keys.Press(WXK_RETURN);
    EXPECT_EQ(enters, 1);

    // Coming back to the field puts the caret at the end with nothing selected.
    m_field->SetSelection(0, 1);
    // Typing in the plain field takes the focus away; the 3 typed back in the secure field is
    // appended, so the earlier selection 0..1 was dropped rather than replaced.
    Keyboard(m_plain).Type("x");
    Keyboard(m_field).Type("3");
    EXPECT_EQ(m_field->GetValue(), "123");
    m_host->Hide();
}

// A real double- or triple-click selects masks in the native entry, which deletes them on the
// next key press before the control sees the key: the key must act on that selection.
TEST_F(SecureTextControlTest, TypingAfterARealMultipleClickReplacesTheSelection)
{
    MakeField();
    m_host->Show();
    for (int clicks : {2, 3}) {
        m_field->Clear();
        Keyboard keys(m_field);
        keys.Type("5678");
        SelectByClicks(keys, clicks);
        EXPECT_EQ(m_field->GetValue(), "5678") << clicks << " clicks";
        long from = 0;
        long to = 0;
        m_field->GetSelection(&from, &to);
        keys.Type("1234");
        // The expected value is built from the selection read before typing: 0..4 gives 1234, and
        // 1..3 gives 512348.
        EXPECT_EQ(m_field->GetValue(), wxString("5678").replace(from, to - from, "1234")) << clicks << " clicks";
        EXPECT_EQ(Shown(), Masks(m_field->GetValue().length()));
        SelectByClicks(keys, clicks);
        m_field->GetSelection(&from, &to);
        const wxString before = m_field->GetValue();
        keys.Press(WXK_BACK);
        // Backspace removes just the selected span, again computed from the selection read before
        // the key.
        EXPECT_EQ(m_field->GetValue(), wxString(before).erase(from, to - from)) << clicks << " clicks";
    }
    m_host->Hide();
}

TEST_F(SecureTextControlTest, EntryIsMarkedAsSecretInput)
{
    using GetPurpose = int (*)(void*);
    // The GTK function is looked up among the symbols already loaded into the process; a null
    // result fails the test before any call.
    const auto getPurpose = reinterpret_cast<GetPurpose>(dlsym(RTLD_DEFAULT, "gtk_entry_get_input_purpose"));
    ASSERT_NE(getPurpose, nullptr);
    MakeField();
    constexpr int kPassword = 8;
    EXPECT_EQ(getPurpose(m_field->GetHandle()), kPassword);
}

TEST_F(SecureTextControlTest, DefaultWidthIsMeasuredOnAWindow)
{
    MakeField();
    // The measured width must be above 18 and equal to the width the class reports as its default
    // once a field has been made.
    const int width = CSecureTextControl::MeasureDefaultWidth(m_host.get());
    EXPECT_GT(width, 18);
    EXPECT_EQ(CSecureTextControl::GetDefaultWidth(), width);
}

TEST(SecretTextTest, WipeOverwritesTheCharacters)
{
    wxString secret = "a secret long enough to live outside the string object";
    const size_t length = secret.length();
    // The buffer's address is taken before the wipe, so the check reads the characters the string
    // held, which must all be zero afterwards.
    const wchar_t* characters = secret.wc_str();
    WipeText(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_TRUE(std::all_of(characters, characters + length, [](wchar_t c) { return c == 0; }));
}

}  // namespace

// An owner whose change handler puts a value back (a length check restoring the last accepted
// text) is not told of its own value again: the handler runs once, whatever it puts back.
TEST_F(SecureTextControlTest, AValueSetInsideTheChangeHandlerRaisesNoNewChange)
{
    MakeField();
    int calls = 0;
    // The handler puts the same value back on every call; the cap of 100 ends a recursion the
    // control did not stop, so such a failure shows as a count instead of a hang.
    m_host->Bind(wxEVT_TEXT, [&](wxCommandEvent&) {
        ++calls;
        if (calls < 100)
            m_field->SetValue("1234567890");
    }, m_field->GetId());
    m_field->SetValue("1234567890");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(m_field->GetValue(), "1234567890");
    EXPECT_EQ(Shown(), Masks(10));
    // A value set from outside raises a change again, and the handler's own SetValue inside it
    // adds none, so the count is 2.
    m_field->SetValue("12");
    EXPECT_EQ(calls, 2);
}
