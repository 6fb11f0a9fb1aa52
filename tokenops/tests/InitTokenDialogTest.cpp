/*
 * Tests the token initialisation and wipe dialog by building a CInitTokenDialog from an Inputs
 * value, typing into its named fields and reading back its labels, lights, marks, summaries and
 * the OK button's state. Each test seeds the registry first with text made by the key and profile
 * helpers, because the dialog reads its active profile, its limits and its policy rules while it
 * is built. A dialog opened before seeding sees the earlier registry. InitTokenProfileListTest
 * also removes the registry directory around each test and checks how the profile list behaves
 * when the machine hive is locked or read-only.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <tuple>

#include <sys/stat.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/tests/RegistrySeed.h"
#include "shell/tests/PolicyVerdictText.h"
#include "platform/Registry.h"
#include "resources/IconResources.h"
#include "shell/SecureTextControl.h"
#include "testing/GuiTest.h"
#include "testing/Readability.h"
#include "testing/RegistryFixture.h"
#include "testing/StoreLockHolder.h"
#include "testing/TempRoots.h"
#include "tokenops/InitTokenDialog.h"

using namespace testing_support;

namespace {

const std::string kProduct = "[" + PRODUCT_KEY_32 + "]\n";
// Key headers are a bracketed path and a newline, so value lines can be appended directly and
// further keys concatenated after a blank line.
const std::string kActions = "[" + PRODUCT_KEY_32 + "\\Actions]\n";
const std::string kProfiles = "[" + PRODUCT_KEY_32 + "\\Profiles]\n";
// A blank token of the multi-factor Java Card model.
const wxString kBlankModel = "19C404000004000D";

// Constructor arguments for a test dialog; the defaults give a blank, not yet initialised token
// with PUK and PIN limits of 4 to 8, so Open({}) opens an initialisation dialog.
struct Inputs {
    wxString label;
    int32_t minLength = 4;
    int32_t maxLength = 8;
    bool wipe = false;
    bool pukCountLow = false;
    bool pukFinalTry = false;
    bool biometric = false;
    bool firstAttempt = true;
    wxString model = kBlankModel;
    bool notInitialised = true;
};

// Passes the fields in the constructor's positional order, with no parent window and nullptr in
// the fifth argument; the caller owns the dialog through the returned pointer.
std::unique_ptr<CInitTokenDialog> Open(const Inputs& in)
{
    return std::make_unique<CInitTokenDialog>(nullptr, in.label, in.minLength, in.maxLength, nullptr, in.wipe,
                                              in.pukCountLow, in.pukFinalTry, in.biometric, in.firstAttempt,
                                              in.model, in.notInitialised);
}

// A failing import is a fatal assertion, which in gtest returns from this helper only, with the
// import's error text in the message.
void Seed(const std::string& body)
{
    std::string error;
    ASSERT_EQ(platform::RegistryImportText(RegistryFile(body), &error), 0u) << error;
}

// A profile of the demo model under the Profiles key, with extra values.
std::string Profile(const std::string& name, const std::string& values)
{
    // Every profile gets the same ModelID, Name and NumPins lines before the extra values; with
    // empty values the key is followed by a blank line only.
    return "[" + PRODUCT_KEY_32 + "\\Profiles\\" + name + "]\n\"ModelID\"=\"JC44MF\"\n\"Name\"=\"" + name + "\"\n" +
           "\"NumPins\"=dword:00000002\n" + values + "\n";
}

// A policy key holds only the given values; a profile refers to it by name through its PinPolicy
// value.
std::string Policy(const std::string& name, const std::string& values)
{
    return "[" + PRODUCT_KEY_32 + "\\Policies\\" + name + "]\n" + values + "\n";
}

CSecureTextControl* Field(wxWindow* dialog, const char* name)
{
    return FindControlByName<CSecureTextControl>(dialog, name);
}

wxTextCtrl* Text(wxWindow* dialog, const char* name)
{
    return FindControlByName<wxTextCtrl>(dialog, name);
}

bool OkEnabled(wxWindow* dialog)
{
    return FindControl<wxButton>(dialog, wxID_OK)->IsEnabled();
}

// The PUK and PIN fields are secure controls and the label is a plain text control, so the secure
// lookup is tried first and the plain one is the fallback.
void Type(wxWindow* dialog, const char* name, const wxString& value)
{
    if (CSecureTextControl* secret = Field(dialog, name))
        secret->SetValue(value);
    else
        Text(dialog, name)->SetValue(value);
}

// Matches whole labels exactly, so a warning must be compared with its embedded line breaks.
bool HasLabel(wxWindow* dialog, const wxString& text)
{
    for (const wxString& label : Labels(dialog))
        if (label == text)
            return true;
    return false;
}

// The picture each light of a panel shows.
std::vector<std::string> Lights(wxWindow* dialog, const char* panel)
{
    // In these tests each panel holds six lights, read in index order until no control of that
    // name is found; by the expectations, the first is the minimum length, the second the maximum
    // length, the third distance, the fourth the class rule and the sixth the character
    // restriction.
    std::vector<std::string> shown;
    for (size_t index = 0; wxStaticBitmap* light = FindControlByName<wxStaticBitmap>(dialog, panel, index); ++index) {
        // A bitmap matching none of the three pictures stays "?", so an unexpected picture makes
        // the comparison fail instead of passing silently.
        std::string which = "?";
        for (const char* name : {"TLoff", "TLred", "TLgreen"})
            if (SamePixels(light->GetBitmap(), LoadIconResource(name, wxSize(32, 32))))
                which = name;
        shown.push_back(which);
    }
    return shown;
}

// The marks of the PUK's minimum and maximum length lines, when the dialog has them.
std::vector<std::string> PukLengthMarks(wxWindow* dialog)
{
    std::vector<std::string> shown;
    // A dialog without length marks yields an empty list, which is what the initialisation cases
    // expect.
    for (const char* name : {"mark1", "mark2"}) {
        wxStaticBitmap* mark = FindControlByName<wxStaticBitmap>(dialog, name);
        if (!mark)
            continue;
        std::string which = "?";
        for (const char* picture : {"check", "cross"})
            if (SamePixels(mark->GetBitmap(), LoadIconResource(picture, wxSize(16, 16))))
                which = picture;
        shown.push_back(which);
    }
    return shown;
}

// Uses the shared GUI fixture with no extra set-up; the registry keeps whatever earlier tests
// seeded, so each test seeds what it needs.
class InitTokenDialogTest : public GuiTest {};

// The profile list of a dialog opened on an empty registry that holds two profiles, with the
// active one named or not; every hive is gone again afterwards.
class InitTokenProfileListTest : public GuiTest {
protected:
    // Removing the registry both before and after keeps one test's hives from reaching the next.
    void SetUp() override { RemoveRegistry(); }
    void TearDown() override { RemoveRegistry(); }

    static void RemoveRegistry()
    {
        // The error_code overload keeps a registry directory that is already missing from
        // throwing.
        std::error_code ignored;
        std::filesystem::remove_all(platform::MachineRoot() + "/registry", ignored);
    }

    static void SeedProfiles(bool activeNamed)
    {
        // Without an Active profile value the dialog is expected to select "Default profile", the
        // first of the two profiles.
        Seed(kProfiles + (activeNamed ? "\"Active profile\"=\"Strict\"\n" : "") + "\n" +
             Profile("Default profile", "") + Profile("Strict", ""));
    }

    static wxChoice* ProfileChoice(wxWindow* dialog) { return FindControlByName<wxChoice>(dialog, "profile"); }
};

// Another program holds the machine hive while the dialog opens: that takes no right away, so
// the profile list stays open; the active profile's name is kept where it stands, and written
// once the lock is free.
TEST_F(InitTokenProfileListTest, StaysOpenWhileAnotherProgramHoldsTheRegistry)
{
    for (const bool activeNamed : {true, false}) {
        SCOPED_TRACE(activeNamed ? "the active profile is named" : "no active profile is named");
        // Each pass starts from an empty registry, so the second pass does not see the active name
        // written by the first.
        RemoveRegistry();
        SeedProfiles(activeNamed);
        // The hive text is captured before the lock is taken, so the final comparison shows the
        // dialog wrote nothing while another holder had the lock.
        const std::string before = ReadTextFile(registry_test::MachineHiveFile());
        // The holder keeps the lock file for up to sixty seconds, longer than the dialog takes to
        // open, and releases it when it leaves scope at the end of each pass.
        testing_support::StoreLockHolder holder(registry_test::MachineHiveFile() + ".lock", std::chrono::seconds(60));
        ASSERT_TRUE(holder.Held());
        auto dialog = Open({});
        wxChoice* choice = ProfileChoice(dialog.get());
        ASSERT_NE(choice, nullptr);
        EXPECT_TRUE(choice->IsEnabled());
        EXPECT_EQ(choice->GetStringSelection(), activeNamed ? "Strict" : "Default profile");
        EXPECT_EQ(ReadTextFile(registry_test::MachineHiveFile()), before);
    }
}

// Without the right to write the machine hive the list is closed, and says why.
TEST_F(InitTokenProfileListTest, AListThatCannotBeChangedSaysWhy)
{
    SeedProfiles(true);
    const std::string hive = registry_test::MachineHiveFile();
    // The hive is made read-only before the dialog is built, because the dialog decides while
    // being built whether the list can be changed.
    ASSERT_EQ(chmod(hive.c_str(), 0444), 0);
    auto dialog = Open({});
    // The mode is restored immediately after opening so that the hive stays writable for TearDown
    // and later tests, whatever the expectations below report.
    chmod(hive.c_str(), 0644);
    wxChoice* choice = ProfileChoice(dialog.get());
    ASSERT_NE(choice, nullptr);
    EXPECT_FALSE(choice->IsEnabled());
    EXPECT_EQ(choice->GetToolTipText(),
              "The active profile cannot be changed: " + hive + ": read-only (its mode lets no one write it), so it is left as it is (5)");
}

TEST_F(InitTokenDialogTest, BlankTokenTakesANewPukTwiceAndAPin)
{
    // The default limits are 4 to 8, so an eight-digit PUK and a four-letter PIN both fit; a blank
    // token shows no data-loss warning and starts with OK disabled because the label is empty.
    auto dialog = Open({});
    EXPECT_EQ(dialog->GetTitle(), "Initialise Token");
    EXPECT_EQ(Text(dialog.get(), "label")->GetValue(), "");
    EXPECT_NE(Field(dialog.get(), "pukConfirm"), nullptr);
    EXPECT_FALSE(HasLabel(dialog.get(), "WARNING!\nInitialising a token will delete all\nexisting data stored on it."));
    EXPECT_FALSE(OkEnabled(dialog.get()));
    Type(dialog.get(), "label", "Alice");
    Type(dialog.get(), "puk", "12345678");
    Type(dialog.get(), "pukConfirm", "12345678");
    Type(dialog.get(), "pin", "abcd");
    Type(dialog.get(), "pinConfirm", "abcd");
    EXPECT_TRUE(OkEnabled(dialog.get()));
    Type(dialog.get(), "pinConfirm", "ABCD");
    // The PIN and its confirmation are compared case-sensitively, so "ABCD" against "abcd"
    // disables OK again.
    EXPECT_FALSE(OkEnabled(dialog.get())) << "a confirmation differing in case only";
    Type(dialog.get(), "pinConfirm", "abcd");
    EXPECT_EQ(dialog->GetPuk(), "12345678");
    EXPECT_EQ(dialog->GetPin(), "abcd");
    EXPECT_EQ(dialog->GetLabel(), "Alice");
    EXPECT_TRUE(dialog->IsPinRequested());
    EXPECT_FALSE(dialog->IsBiometric());
    // No CA certificate directory was chosen in this dialog, so the getter returns an empty
    // string.
    EXPECT_EQ(dialog->GetCaCertificateDirectory(), "");
}

TEST_F(InitTokenDialogTest, LabelHoldsAtMostThirtyTwoBytes)
{
    auto dialog = Open({});
    Type(dialog.get(), "puk", "12345678");
    Type(dialog.get(), "pukConfirm", "12345678");
    Type(dialog.get(), "pin", "1234");
    Type(dialog.get(), "pinConfirm", "1234");
    // The euro sign takes three bytes in UTF-8, so the label limit is measured in encoded bytes,
    // not in characters.
    const wxString euro = wxString::FromUTF8("\xE2\x82\xAC");
    struct Case {
        wxString label;
        bool accepted;
    } cases[] = {{wxString(euro[0], 10) + "ab", true}, {wxString(euro[0], 11), false}, {"", false}};
    for (const Case& c : cases) {
        Type(dialog.get(), "label", c.label);
        EXPECT_EQ(OkEnabled(dialog.get()), c.accepted) << c.label.utf8_str().length() << " bytes";
    }
}

TEST_F(InitTokenDialogTest, InitialisedTokensWarnThatTheirDataGoes)
{
    struct Case {
        bool wipe;
        wxString model;
        const char* title;
        const char* warning;
    } cases[] = {
        {false, "19C40400000400C0", "Initialise Token",
         "WARNING!\nInitialising a token will delete all\nexisting data stored on it."},
        {true, "19C4040000040000", "Wipe Token", "WARNING!\nWiping a token will delete all\nexisting data stored on it."},
    };
    // Both cases are already initialised tokens, so both show a data-loss warning; only the verb
    // in the title and warning depends on the wipe flag, and the given label is prefilled.
    for (const Case& c : cases) {
        Inputs in;
        in.label = "Alice";
        in.wipe = c.wipe;
        in.model = c.model;
        in.notInitialised = false;
        auto dialog = Open(in);
        EXPECT_EQ(dialog->GetTitle(), c.title);
        EXPECT_TRUE(HasLabel(dialog.get(), c.warning)) << c.title;
        EXPECT_EQ(Text(dialog.get(), "label")->GetValue(), "Alice");
        // The profile list is present in both modes, for wiping as well as for initialising.
        EXPECT_NE(FindControlByName<wxChoice>(dialog.get(), "profile"), nullptr) << c.title;
    }
}

// The longest model name of the card table, read in full in its read-only field.
TEST_F(InitTokenDialogTest, TheTokenModelIsShownWhole)
{
    Inputs in;
    in.label = "Alice";
    in.wipe = true;
    in.model = "19C4030000040000";
    in.notInitialised = false;
    // The dialog must be shown and its pending events processed before CutValues can tell whether
    // the model name fits its field, since layout is only final once the window is on screen.
    auto dialog = Open(in);
    EXPECT_EQ(Text(dialog.get(), "model")->GetValue(), "V&U Sm@rtCafe Expert 64 v2 Multi-factor");
    dialog->Show();
    ASSERT_TRUE(RunEventLoopUntil([&] { return dialog->IsShownOnScreen(); }));
    ProcessPendingEvents();
    EXPECT_EQ(CutValues(dialog.get()), std::vector<std::string>());
}

// A code the "Strict" policy refuses: the verdict says what each rule not met asks for, for a user
// who never rests the mouse on a light, and stays whole inside the dialog, which grows with it.
TEST_F(InitTokenDialogTest, TheVerdictSaysWhatEachRuleNeedsWithinTheDialog)
{
    // The Strict profile sets PIN lengths of 6 to 15 and PUK lengths of 8 to 15 and links the
    // Strict policy, which sets distance, class and restriction rules.
    Seed(kProfiles + "\"Active profile\"=\"Strict\"\n\n" +
         Profile("Strict", "\"MinPinLen\"=dword:00000006\n\"MaxPinLen\"=dword:0000000f\n"
                           "\"MinPukLen\"=dword:00000008\n\"MaxPukLen\"=dword:0000000f\n\"PinPolicy\"=\"Strict\"") +
         Policy("Strict", "\"PoliciesEnabled\"=dword:0000000b\n\"P1Threshold\"=dword:00000001\n"
                          "\"P1CaseSensitive\"=dword:00000000\n\"P1FullPinCheck\"=dword:00000001\n"
                          "\"P2NbClass\"=dword:00000002\n\"P2PopMin\"=dword:00000001\n"
                          "\"P2MinLen\"=dword:00000006\n\"P2ClassMask\"=dword:0000000f\n"
                          "\"P4CharList\"=hex:20\n\"P4IsWhiteList\"=dword:00000000"));
    Inputs in;
    in.label = "Alice";
    auto dialog = Open(in);
    dialog->Show();
    // The dialog is shown before typing so that the summaries are laid out at real sizes and the
    // clipping check below means something.
    ASSERT_TRUE(RunEventLoopUntil([&] { return dialog->IsShownOnScreen(); }));
    for (const char* field : {"puk", "pukConfirm"})
        Type(dialog.get(), field, "12345678");
    for (const char* field : {"pin", "pinConfirm"})
        Type(dialog.get(), field, "123456");
    // Both codes are all digits, consecutive and of one class, so the distance rule and the
    // two-class rule both fail; the length rules are met and are not named.
    const std::string refused =
        "Warning! Not met yet: Distance: The distance between consecutive characters has to be more than 1 (for "
        "example, \"7654321\" or \"abcd\" would not be correct), whatever the case of the letters. "
        "Diversification: The code has to be at least 6 characters long. The code has to use at least 2 classes "
        "chosen from lower-case letters, upper-case letters, numbers, punctuation characters, and each class it "
        "uses has to count at least 1 character.";
    for (const char* name : {"pukSummary", "pinSummary"}) {
        auto* summary = FindControlByName<wxStaticText>(dialog.get(), name);
        ASSERT_NE(summary, nullptr) << name;
        EXPECT_EQ(Unwrapped(summary->GetLabel()), refused) << name;
    }
    // The dialog may grow over several event-loop passes after the summaries change, so the loop
    // waits for clipping to clear and the assertion then reports what is still cut.
    RunEventLoopUntil([&] { return ClippedTexts(dialog.get()).empty(); });
    EXPECT_EQ(ClippedTexts(dialog.get()), std::vector<std::string>());
    dialog->Hide();
}

TEST_F(InitTokenDialogTest, WipeModeAsksForTheCurrentPukOnceWithItsWarnings)
{
    struct Case {
        bool firstAttempt;
        bool finalTry;
        const char* first;
        const char* second;
    } cases[] = {
        {true, false, "The PUK has previously been entered incorrectly",
         "WARNING: Repeated login failures may lock the token!"},
        {false, true, "PUK incorrect", "WARNING: You have only 1 attempt left!"},
    };
    // In wipe mode only the current PUK is asked for, so no PUK confirmation field exists; the
    // first-attempt and final-try flags select which pair of warnings is shown.
    for (const Case& c : cases) {
        Inputs in;
        in.label = "Alice";
        in.wipe = true;
        in.pukCountLow = true;
        in.pukFinalTry = c.finalTry;
        in.firstAttempt = c.firstAttempt;
        in.model = "19C4040000040000";
        in.notInitialised = false;
        auto dialog = Open(in);
        EXPECT_TRUE(HasLabel(dialog.get(), c.first));
        EXPECT_TRUE(HasLabel(dialog.get(), c.second));
        EXPECT_TRUE(HasLabel(dialog.get(), "NOTE: Please enter the current PUK"));
        EXPECT_EQ(Field(dialog.get(), "pukConfirm"), nullptr);
        Type(dialog.get(), "puk", "12345678");
        Type(dialog.get(), "pin", "1234");
        Type(dialog.get(), "pinConfirm", "1234");
        // With no confirmation to match, the PUK and a confirmed four-digit PIN are enough to
        // enable OK.
        EXPECT_TRUE(OkEnabled(dialog.get()));
    }
}

TEST_F(InitTokenDialogTest, Model19AllowsFifteenBytesWhateverTheTokenSays)
{
    // No profile choice and no profile of that name: the limits stay as the dialog built them.
    Seed(kActions + "\"ChangeProfileAction\"=dword:00000000\n\n" + kProfiles + "\"Active profile\"=\"None\"\n");
    auto dialog = Open({});
    EXPECT_EQ(FindControlByName<wxChoice>(dialog.get(), "profile"), nullptr);
    // The dialog was opened with a maximum of 8, yet for this model it shows 15, which is the rule
    // the test name states.
    EXPECT_TRUE(HasLabel(dialog.get(), "Maximum PUK length 15 bytes"));
    EXPECT_TRUE(HasLabel(dialog.get(), "Maximum PIN length 15 bytes"));
    Type(dialog.get(), "label", "Alice");
    Type(dialog.get(), "puk", "123456789012345");
    Type(dialog.get(), "pukConfirm", "123456789012345");
    Type(dialog.get(), "pin", "123456789012345");
    Type(dialog.get(), "pinConfirm", "123456789012345");
    EXPECT_TRUE(OkEnabled(dialog.get()));
    // The confirmation is typed first, so that after the PIN both hold the same sixteen characters
    // and only the length disables OK, not a mismatch.
    Type(dialog.get(), "pinConfirm", "1234567890123456");
    Type(dialog.get(), "pin", "1234567890123456");
    EXPECT_FALSE(OkEnabled(dialog.get()));
}

TEST_F(InitTokenDialogTest, BiometricTokenTakesAShortPukAndNoPin)
{
    Seed(kActions + "\"ChangeProfileAction\"=dword:00000000\n\n" + kProfiles + "\"Active profile\"=\"None\"\n");
    Inputs in;
    in.biometric = true;
    in.model = "20C4040000040000";
    auto dialog = Open(in);
    // A biometric token gets no PIN fields at all, so GetPin below returns an empty string.
    EXPECT_EQ(Field(dialog.get(), "pin"), nullptr);
    EXPECT_EQ(Field(dialog.get(), "pinConfirm"), nullptr);
    EXPECT_TRUE(HasLabel(dialog.get(), "Minimum PUK length 4 bytes"));
    // The PUK limits here come from the Inputs defaults of 4 and 8, as no profile overrides them.
    EXPECT_TRUE(HasLabel(dialog.get(), "Maximum PUK length 8 bytes"));
    EXPECT_FALSE(HasLabel(dialog.get(), "PIN equal to Confirmed PIN"));
    Type(dialog.get(), "label", "Bio");
    Type(dialog.get(), "puk", "1234");
    Type(dialog.get(), "pukConfirm", "1234");
    EXPECT_TRUE(OkEnabled(dialog.get()));
    // A nine-digit PUK is one byte over the maximum of 8, so OK is disabled even though both
    // entries match.
    Type(dialog.get(), "puk", "123456789");
    Type(dialog.get(), "pukConfirm", "123456789");
    EXPECT_FALSE(OkEnabled(dialog.get()));
    EXPECT_EQ(dialog->GetPin(), "");
    EXPECT_TRUE(dialog->IsBiometric());
}

TEST_F(InitTokenDialogTest, TransportPinProfileAsksForNoPinAndNeverShowsIt)
{
    // The Transport profile holds a transport PIN and a minimum PUK length of 6, so the six-digit
    // PUK below is accepted.
    Seed(kProfiles + "\"Active profile\"=\"Transport\"\n\n" +
         Profile("Transport", "\"TransportPin\"=\"918273\"\n\"MinPukLen\"=dword:00000006"));
    auto dialog = Open({});
    auto* choice = FindControlByName<wxChoice>(dialog.get(), "profile");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->GetStringSelection(), "Transport");
    // Both PIN fields stay in the dialog but are disabled, and IsPinRequested reports that no PIN
    // is asked for.
    EXPECT_FALSE(Field(dialog.get(), "pin")->IsEnabled());
    EXPECT_FALSE(Field(dialog.get(), "pinConfirm")->IsEnabled());
    EXPECT_FALSE(dialog->IsPinRequested());
    Type(dialog.get(), "label", "Alice");
    Type(dialog.get(), "puk", "123456");
    Type(dialog.get(), "pukConfirm", "123456");
    EXPECT_TRUE(OkEnabled(dialog.get()));
    for (const wxString& label : Labels(dialog.get()))
        EXPECT_FALSE(label.Contains("918273")) << label;
    for (wxTextCtrl* field : FindControls<wxTextCtrl>(dialog.get()))
        EXPECT_FALSE(field->wxTextCtrl::GetValue().Contains("918273"));
}

TEST_F(InitTokenDialogTest, PolicyRulesHoldOkBackUnlessTheyAreSwitchedOff)
{
    // The rule values stay the same in every case; only PoliciesEnabled changes, so the lights
    // show which rules each value switches on.
    const std::string rules = "\"P1Threshold\"=dword:00000001\n\"P1FullPinCheck\"=dword:00000001\n"
                              "\"P2NbClass\"=dword:00000001\n\"P2PopMin\"=dword:00000001\n"
                              "\"P2MinLen\"=dword:00000001\n\"P2ClassMask\"=dword:0000000f\n"
                              "\"P4CharList\"=hex:20\n\"P4IsWhiteList\"=dword:00000000";
    struct Case {
        const char* enabled;
        bool accepted;
        std::vector<std::string> pukLights;
    } cases[] = {
        // Distance on: "11111111" repeats one character.
        {"00000001", false, {"TLgreen", "TLgreen", "TLred", "TLoff", "TLoff", "TLoff"}},
        // Everything off: the lengths alone decide.
        {"00000000", true, {"TLgreen", "TLgreen", "TLoff", "TLoff", "TLoff", "TLoff"}},
        // Only the restriction: no blank in the PUK, so it passes.
        {"00000008", true, {"TLgreen", "TLgreen", "TLoff", "TLoff", "TLoff", "TLgreen"}},
    };
    // Each case reseeds the same keys before opening a new dialog, so the dialog reads that case's
    // PoliciesEnabled value.
    for (const Case& c : cases) {
        Seed(kProfiles + "\"Active profile\"=\"Ruled\"\n\n" + Profile("Ruled", "\"PinPolicy\"=\"Ruled\"") +
             Policy("Ruled", std::string("\"PoliciesEnabled\"=dword:") + c.enabled + "\n" + rules));
        auto dialog = Open({});
        Type(dialog.get(), "label", "Alice");
        Type(dialog.get(), "puk", "11111111");
        Type(dialog.get(), "pukConfirm", "11111111");
        Type(dialog.get(), "pin", "a1b2c3");
        Type(dialog.get(), "pinConfirm", "a1b2c3");
        EXPECT_EQ(OkEnabled(dialog.get()), c.accepted) << c.enabled;
        EXPECT_EQ(Lights(dialog.get(), "pukLights"), c.pukLights) << c.enabled;
        // Whatever rules are on, the PIN panel always holds six lights; only their pictures vary.
        EXPECT_EQ(Lights(dialog.get(), "pinLights").size(), 6u);
    }
}

// The lights, the summaries and OK follow the fields and the chosen profile at every step:
// typing, choosing a profile with a policy and going back to one without.
TEST_F(InitTokenDialogTest, TheVerdictFollowsTheFieldsAndTheChosenProfile)
{
    const std::string limits = "\"MinPinLen\"=dword:00000004\n\"MaxPinLen\"=dword:00000008\n"
                               "\"MinPukLen\"=dword:00000004\n\"MaxPukLen\"=dword:00000008";
    // Both profiles share the 4 to 8 limits; only Strict links a policy, whose enabled rule is at
    // least two character classes with at least one character each.
    Seed(kProfiles + "\"Active profile\"=\"Default profile\"\n\n" + Profile("Default profile", limits) +
         Profile("Strict", limits + "\n\"PinPolicy\"=\"Strict\"") +
         Policy("Strict", "\"PoliciesEnabled\"=dword:00000002\n\"P2NbClass\"=dword:00000002\n"
                          "\"P2PopMin\"=dword:00000001\n\"P2MinLen\"=dword:00000001\n"
                          "\"P2ClassMask\"=dword:0000000f"));
    auto dialog = Open({});
    auto* choice = FindControlByName<wxChoice>(dialog.get(), "profile");
    ASSERT_NE(choice, nullptr);
    // Setting the selection in code sends no event in wxWidgets, so an explicit wxEVT_CHOICE is
    // processed to make the dialog re-read the chosen profile.
    const auto choose = [&](const char* profile) {
        ASSERT_TRUE(choice->SetStringSelection(profile));
        wxCommandEvent chosen(wxEVT_CHOICE, choice->GetId());
        chosen.SetEventObject(choice);
        chosen.SetInt(choice->GetSelection());
        choice->GetEventHandler()->ProcessEvent(chosen);
    };
    // Types the same value into a field and its confirmation, so a mismatch never disables OK in
    // these steps.
    const auto typeBoth = [&](const char* field, const char* value) {
        Type(dialog.get(), field, value);
        Type(dialog.get(), (std::string(field) + "Confirm").c_str(), value);
    };
    const std::vector<std::string> lengthsOnly = {"TLgreen", "TLgreen", "TLoff", "TLoff", "TLoff", "TLoff"};
    const std::vector<std::string> tooFewClasses = {"TLgreen", "TLgreen", "TLoff", "TLred", "TLoff", "TLoff"};
    const std::vector<std::string> enoughClasses = {"TLgreen", "TLgreen", "TLoff", "TLgreen", "TLoff", "TLoff"};
    // Before anything is typed, the empty PIN fails the minimum length but is within the maximum,
    // giving red then green.
    const std::vector<std::string> nothingTyped = {"TLred", "TLgreen", "TLoff", "TLoff", "TLoff", "TLoff"};
    const struct Step {
        const char* what;
        std::function<void()> act;
        bool pukAccepted;
        bool pinAccepted;
        std::vector<std::string> pinLights;
        bool ok;
    } steps[] = {
        {"opened on the default profile", [] {}, false, false, nothingTyped, false},
        {"everything typed", [&] { Type(dialog.get(), "label", "Alice"); typeBoth("puk", "12345678");
                                   typeBoth("pin", "1234"); }, true, true, lengthsOnly, true},
        {"Strict chosen", [&] { choose("Strict"); }, false, false, tooFewClasses, false},
        {"two classes typed", [&] { typeBoth("puk", "abcd1234"); typeBoth("pin", "ab12"); }, true, true,
         enoughClasses, true},
        {"digits only again", [&] { typeBoth("pin", "1234"); }, true, false, tooFewClasses, false},
        {"back to the default profile", [&] { choose("Default profile"); }, true, true, lengthsOnly, true},
        {"digits typed under the default profile", [&] { typeBoth("pin", "1235"); }, true, true, lengthsOnly, true},
        {"a PIN too short", [&] { typeBoth("pin", "123"); }, true, false,
         {"TLred", "TLgreen", "TLoff", "TLoff", "TLoff", "TLoff"}, false},
    };
    const std::string accepted = "The code fulfils every requirement of the policy!";
    for (const Step& step : steps) {
        step.act();
        const std::tuple<const char*, bool, std::vector<std::string>> summaries[] = {
            {"pukSummary", step.pukAccepted, Lights(dialog.get(), "pukLights")},
            {"pinSummary", step.pinAccepted, step.pinLights}};
        for (const auto& [name, good, lights] : summaries) {
            auto* summary = FindControlByName<wxStaticText>(dialog.get(), name);
            ASSERT_NE(summary, nullptr) << name;
            if (good) {
                EXPECT_EQ(Unwrapped(summary->GetLabel()), accepted) << step.what << ": " << name;
            } else {
                EXPECT_TRUE(RefusesFor(summary->GetLabel(), lights)) << step.what << ": " << name;
            }
            // Accepted summaries are drawn in forest green and refused ones in red.
            EXPECT_EQ(summary->GetForegroundColour().GetAsString(wxC2S_HTML_SYNTAX),
                      good ? "#228B22" : "#FF0000")
                << step.what << ": " << name;
        }
        EXPECT_EQ(Lights(dialog.get(), "pinLights"), step.pinLights) << step.what;
        EXPECT_EQ(OkEnabled(dialog.get()), step.ok) << step.what;
    }
}

// A wipe proves who wipes with the token's current PUK: the policy's rules judge a new PUK,
// never the current one, so a wipe shows no PUK lights, only the current PUK's length, while the
// new PIN is judged as in an initialisation.
TEST_F(InitTokenDialogTest, AWipeChecksTheCurrentPukForItsLengthOnly)
{
    const std::string defaultLimits = "\"MinPinLen\"=dword:00000004\n\"MaxPinLen\"=dword:00000008\n"
                                      "\"MinPukLen\"=dword:00000004\n\"MaxPukLen\"=dword:00000008";
    const std::string strict = "\"MinPinLen\"=dword:00000006\n\"MaxPinLen\"=dword:0000000f\n"
                               "\"MinPukLen\"=dword:00000008\n\"MaxPukLen\"=dword:0000000f\n"
                               "\"PinPolicy\"=\"Strict\"";
    const std::string strictRules = "\"PoliciesEnabled\"=dword:0000000b\n\"P1Threshold\"=dword:00000001\n"
                                    "\"P1CaseSensitive\"=dword:00000000\n\"P1FullPinCheck\"=dword:00000001\n"
                                    "\"P2NbClass\"=dword:00000002\n\"P2PopMin\"=dword:00000001\n"
                                    "\"P2MinLen\"=dword:00000006\n\"P2ClassMask\"=dword:0000000f\n"
                                    "\"P4CharList\"=hex:20\n\"P4IsWhiteList\"=dword:00000000";
    // Initialisation cases have no length marks, so they expect this empty list; wipe cases expect
    // two marks and no PUK lights.
    const std::vector<std::string> none;
    const std::vector<std::string> bothMet = {"check", "check"};
    // A cross on the first mark means the current PUK is under the minimum: "123" against 4 under
    // the default profile, "1234567" against 8 under Strict.
    const std::vector<std::string> tooShort = {"cross", "check"};
    struct Case {
        const char* profile;
        bool wipe;
        const char* puk;
        const char* pin;
        bool ok;
        std::vector<std::string> pukLights;
        bool pukAccepted;
        // The current PUK's minimum and maximum length lines.
        std::vector<std::string> pukMarks;
    } cases[] = {
        {"Default profile", false, "12345678", "k3m7p9", true,
         {"TLgreen", "TLgreen", "TLoff", "TLoff", "TLoff", "TLoff"}, true, none},
        {"Default profile", true, "12345678", "k3m7p9", true, none, false, bothMet},
        {"Default profile", true, "123", "k3m7p9", false, none, false, tooShort},
        // A new PUK meets the rules: a run of digits is too close to itself and has one class.
        {"Strict", false, "12345678", "k3m7p9", false, {"TLgreen", "TLgreen", "TLred", "TLred", "TLoff", "TLgreen"},
         false, none},
        {"Strict", false, "k3m7p9x2", "k3m7p9", true, {"TLgreen", "TLgreen", "TLgreen", "TLgreen", "TLoff", "TLgreen"},
         true, none},
        {"Strict", true, "12345678", "k3m7p9", true, none, false, bothMet},
        {"Strict", true, "87654321", "k3m7p9", true, none, false, bothMet},
        {"Strict", true, "1234567", "k3m7p9", false, none, false, tooShort},
        // The new PIN is judged as before: digits alone are one class.
        {"Strict", true, "12345678", "123456", false, none, false, bothMet},
    };
    // Each case reseeds both profiles and the policy, and only the active profile changes.
    for (const Case& c : cases) {
        Seed(kProfiles + "\"Active profile\"=\"" + c.profile + "\"\n\n" + Profile("Default profile", defaultLimits) +
             Profile("Strict", strict) + Policy("Strict", strictRules));
        Inputs in;
        in.label = "Alice";
        in.wipe = c.wipe;
        // A wipe uses an initialised model and an initialisation the blank one, matching the
        // notInitialised flag set just below.
        in.model = c.wipe ? "19C4040000040000" : kBlankModel;
        in.notInitialised = !c.wipe;
        auto dialog = Open(in);
        const std::string what = std::string(c.profile) + (c.wipe ? ", wipe, PUK " : ", initialise, PUK ") + c.puk +
                                 ", PIN " + c.pin;
        Type(dialog.get(), "puk", c.puk);
        // Only an initialisation has a PUK confirmation field to fill.
        if (!c.wipe)
            Type(dialog.get(), "pukConfirm", c.puk);
        Type(dialog.get(), "pin", c.pin);
        Type(dialog.get(), "pinConfirm", c.pin);
        EXPECT_EQ(OkEnabled(dialog.get()), c.ok) << what;
        EXPECT_EQ(Lights(dialog.get(), "pukLights"), c.pukLights) << what;
        EXPECT_EQ(Lights(dialog.get(), "pinLights").size(), 6u) << what;
        EXPECT_EQ(PukLengthMarks(dialog.get()), c.pukMarks) << what;
        for (const wxString& label : Labels(dialog.get()))
            EXPECT_FALSE(label.Contains("current one")) << what << ": " << label;
        auto* summary = FindControlByName<wxStaticText>(dialog.get(), "pukSummary");
        if (c.wipe) {
            // A wipe has no PUK summary at all, since the current PUK is checked only against the
            // length marks.
            EXPECT_EQ(summary, nullptr) << what;
        } else {
            ASSERT_NE(summary, nullptr) << what;
            if (c.pukAccepted) {
                EXPECT_EQ(Unwrapped(summary->GetLabel()), "The code fulfils every requirement of the policy!") << what;
            } else {
                EXPECT_TRUE(RefusesFor(summary->GetLabel(), c.pukLights)) << what;
            }
        }
    }
}

}  // namespace
