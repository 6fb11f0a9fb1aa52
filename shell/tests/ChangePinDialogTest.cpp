/*
 * Builds CChangePinDialog through the Dialog wrapper, which passes a Request of named arguments to
 * the positional constructor. Each test fills the three secure fields with TypeCodes and reads
 * back labels, pictures, the OK button, tooltips and the verdict text. Pictures are identified by
 * comparing their pixels with icon resources: 16-pixel check and cross for the basic rows,
 * 32-pixel traffic lights for the policy rules. The policy tests take one strict policy from code,
 * from the registry and from a token of the simulated module, and expect the same lights from each
 * source. SetProductKey and StrictPolicyFromRegistry write the machine registry, so cases depend
 * on the order in which they import text.
 */
#include <string>
#include <vector>

#include <wx/statbmp.h>

#include "shell/tests/PolicyVerdictText.h"
#include "core/PinInfo.h"
#include "core/PinPolicy.h"
#include "core/VendorDefs.h"
#include "core/tests/SimTokens.h"
#include "platform/Registry.h"
#include "resources/IconResources.h"
#include "shell/ChangePinDialog.h"
#include "shell/SecureTextControl.h"
#include "testing/GuiTest.h"

using namespace testing_support;

namespace {

// Product key that SetProductKey deletes and rewrites; the LimitPinToAscii cases read their
// setting from it.
const char* const kLimitKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0";
// Verdict of an accepted code, compared after Unwrapped so that line wrapping in the label does
// not matter.
const wxString kAccepted = "The code fulfils every requirement of the policy!";

// Brace-initialised by position in the cases: {true, false, false, false} sets changePuk alone,
// and a four-value list leaves signature false.
struct Modes {
    bool changePuk = false;
    bool unlock = false;
    bool transport = false;
    bool initialise = false;
    bool signature = false;
};

// The constructor's arguments by name, with the values of a plain first PIN change.
struct Request {
    // Defaults of a plain PIN change; the cases that set 0 and 0 still expect the labels to read 4
    // and 8 bytes.
    int32_t minLength = 4;
    int32_t maxLength = 8;
    bool countLow = false;
    bool finalTry = false;
    Modes modes;
    bool firstAttempt = true;
    bool policyMode = false;
    CPinPolicy policy;
};

// Maps the Request onto the constructor's positional order, in which firstAttempt comes between
// unlock and transport.
struct Dialog : CChangePinDialog {
    explicit Dialog(const Request& r)
        : CChangePinDialog(nullptr, "Token 1", r.minLength, r.maxLength, r.countLow, r.finalTry, r.modes.changePuk,
                           r.modes.unlock, r.firstAttempt, r.modes.transport, r.modes.initialise, r.policyMode,
                           r.policy, r.modes.signature)
    {
    }

    // Fields in creation order: 0 holds the old PIN, PUK or transport PIN, 1 the new code, 2 its
    // confirmation; at() throws when fewer exist.
    CSecureTextControl* Field(size_t index) { return FindControls<CSecureTextControl>(this).at(index); }
    // Replaces the three codes; each change reaches the dialog as typing would.
    void TypeCodes(const wxString& first, const wxString& typed, const wxString& confirmed)
    {
        // Set in order, so the checks run after each field and the last run sees all three codes.
        Field(0)->SetValue(first);
        Field(1)->SetValue(typed);
        Field(2)->SetValue(confirmed);
    }
    bool OkEnabled() { return FindControl<wxButton>(this, wxID_OK)->IsEnabled(); }
    std::vector<wxStaticBitmap*> Pictures() { return FindControls<wxStaticBitmap>(this); }
};

// Loads the icon at side by side pixels; a picture of another size or icon does not match.
bool Shows(wxStaticBitmap* picture, const char* icon, int side)
{
    return SamePixels(picture->GetBitmap(), LoadIconResource(icon, wxSize(side, side)));
}

// Which of the pictures show which icons, as a readable list for the failure message.
std::vector<std::string> Icons(const std::vector<wxStaticBitmap*>& pictures, std::vector<const char*> names, int side)
{
    // One entry per picture: "?" when no name matches, and the last matching name when several do.
    std::vector<std::string> shown;
    for (wxStaticBitmap* picture : pictures) {
        std::string which = "?";
        for (const char* name : names)
            if (Shows(picture, name, side))
                which = name;
        shown.push_back(which);
    }
    return shown;
}

// Row icons only; in policy mode the lights read as "?" here.
std::vector<std::string> RowIcons(Dialog& dialog)
{
    return Icons(dialog.Pictures(), {"check", "cross"}, 16);
}

std::vector<std::string> Lights(Dialog& dialog)
{
    return Icons(dialog.Pictures(), {"TLoff", "TLred", "TLgreen", "TLyellow"}, 32);
}

// Relies on the verdict being the dialog's last static text.
wxStaticText* Verdict(Dialog& dialog)
{
    return FindControls<wxStaticText>(&dialog).back();
}

class ChangePinDialogTest : public GuiTest {
protected:
    // Each case starts without the product key, then applies its own registry text.
    static void SetProductKey(const std::string& body)
    {
        std::string error;
        // The "[-key]" section deletes the key with all its values, so no case inherits another's;
        // an empty body leaves the key missing. For a body of "\"Other\"=dword:00000001" the text
        // deletes the key, then recreates it with that single value.
        const std::string text = std::string("Windows Registry Editor Version 5.00\n\n[-") + kLimitKey + "]\n\n" +
                                 (body.empty() ? "" : std::string("[") + kLimitKey + "]\n" + body + "\n");
        ASSERT_EQ(platform::RegistryImportText(text, &error), 0u) << error;
    }
};

TEST_F(ChangePinDialogTest, EachModeNamesItsCodes)
{
    struct Case {
        const char* what;
        Modes modes;
        int32_t minLength, maxLength;
        wxString title;
        std::vector<wxString> labels;
    };
    // Unlock and initialise add a PUK length line built from the same limits; a changePuk request
    // keeps PUK wording even with unlock set, and transport with initialise takes the transport
    // title but the initialise prompts.
    const Case cases[] = {
        {"change PIN, default limits", {}, 0, 0, "Change PIN",
         {"Changing the PIN for \"Token 1\":", "Enter old PIN:", "Enter new PIN:", "Confirm new PIN:",
          "Minimum PIN length 4 bytes", "Maximum PIN length 8 bytes", "New PIN equal to confirmed new PIN"}},
        {"change PUK", {true, false, false, false}, 6, 12, "Change PUK",
         {"Changing the PUK for \"Token 1\":", "Enter old PUK:", "Enter new PUK:", "Confirm new PUK:",
          "Minimum PUK length 6 bytes", "Maximum PUK length 12 bytes", "New PUK equal to confirmed new PUK"}},
        {"unlock", {false, true, false, false}, 4, 8, "Unlock PIN",
         {"Unlocking the PIN for \"Token 1\":", "Enter PUK:", "Enter new PIN:", "Confirm new PIN:",
          "PUK length between 4 and 8 bytes", "Minimum PIN length 4 bytes", "Maximum PIN length 8 bytes",
          "New PIN equal to confirmed new PIN"}},
        {"transport", {false, false, true, false}, 4, 8, "Change Transport PIN",
         {"Changing the PIN for \"Token 1\":", "Enter transport PIN:", "Enter new PIN:", "Confirm new PIN:",
          "Minimum PIN length 4 bytes", "Maximum PIN length 8 bytes", "New PIN equal to confirmed new PIN"}},
        {"initialise", {false, false, false, true}, 4, 8, "Initialise PIN",
         {"Initialising the PIN for \"Token 1\":", "Enter PUK:", "Enter new PIN:", "Confirm new PIN:",
          "PUK length between 4 and 8 bytes", "Minimum PIN length 4 bytes", "Maximum PIN length 8 bytes",
          "New PIN equal to confirmed new PIN"}},
        {"change PUK with unlock", {true, true, false, false}, 4, 8, "Change PUK",
         {"Changing the PUK for \"Token 1\":", "Enter old PUK:", "Enter new PUK:", "Confirm new PUK:",
          "PUK length between 4 and 8 bytes", "Minimum PUK length 4 bytes", "Maximum PUK length 8 bytes",
          "New PUK equal to confirmed new PUK"}},
        {"transport with initialise", {false, false, true, true}, 4, 8, "Change Transport PIN",
         {"Initialising the PIN for \"Token 1\":", "Enter PUK:", "Enter new PIN:", "Confirm new PIN:",
          "PUK length between 4 and 8 bytes", "Minimum PIN length 4 bytes", "Maximum PIN length 8 bytes",
          "New PIN equal to confirmed new PIN"}},
        {"change signature PIN", {false, false, false, false, true}, 4, 8, "Change Signature PIN",
         {"Changing the Signature PIN for \"Token 1\":", "Enter old PIN:", "Enter new PIN:", "Confirm new PIN:",
          "Minimum PIN length 4 bytes", "Maximum PIN length 8 bytes", "New PIN equal to confirmed new PIN"}},
        {"transport signature PIN", {false, false, true, false, true}, 4, 8, "Change Transport Signature PIN",
         {"Changing the Signature PIN for \"Token 1\":", "Enter transport PIN:", "Enter new PIN:", "Confirm new PIN:",
          "Minimum PIN length 4 bytes", "Maximum PIN length 8 bytes", "New PIN equal to confirmed new PIN"}},
        {"unlock with transport", {false, true, true, false}, 4, 8, "Unlock PIN",
         {"Unlocking the PIN for \"Token 1\":", "Enter PUK:", "Enter new PIN:", "Confirm new PIN:",
          "PUK length between 4 and 8 bytes", "Minimum PIN length 4 bytes", "Maximum PIN length 8 bytes",
          "New PIN equal to confirmed new PIN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request request;
        request.modes = c.modes;
        request.minLength = c.minLength;
        request.maxLength = c.maxLength;
        Dialog dialog(request);
        EXPECT_EQ(c.title, dialog.GetTitle());
        EXPECT_EQ(c.labels, Labels(&dialog));
        EXPECT_EQ(3u, FindControls<CSecureTextControl>(&dialog).size());
        EXPECT_EQ(FindControl<wxButton>(&dialog, wxID_OK)->GetLabel(), "&OK");
        EXPECT_EQ(FindControl<wxButton>(&dialog, wxID_CANCEL)->GetLabel(), "&Cancel");
        // The platform's order, as in every dialog of the program: on GTK, Cancel left of OK.
        EXPECT_LT(FindControl<wxButton>(&dialog, wxID_CANCEL)->GetPosition().x,
                  FindControl<wxButton>(&dialog, wxID_OK)->GetPosition().x);
        // The first field has the focus when the dialog opens.
        EXPECT_EQ(dialog.Field(0), wxWindow::FindFocus());
    }
}

TEST_F(ChangePinDialogTest, WarningLinesFollowTheCountAndTheMode)
{
    struct Case {
        bool countLow, finalTry, firstAttempt;
        Modes modes;
        std::vector<wxString> lines;
    };
    // Without countLow no warning is shown, whatever finalTry says. firstAttempt chooses between
    // "previously been entered incorrectly" and "incorrect"; finalTry chooses between the
    // last-attempt and the lock warning. Unlock and initialise name the PUK, transport names the
    // PIN.
    const Case cases[] = {
        {false, false, true, {}, {}},
        {false, true, true, {}, {}},
        {true, false, true, {}, {"The PIN has previously been entered incorrectly",
                                 "WARNING: Repeated login failures may lock the token!"}},
        {true, true, false, {}, {"PIN incorrect", "WARNING: You have only 1 attempt left!"}},
        {true, false, false, {false, true, false, false},
         {"PUK incorrect", "WARNING: Repeated login failures may lock the token!"}},
        {true, true, true, {true, false, false, false},
         {"The PUK has previously been entered incorrectly", "WARNING: You have only 1 attempt left!"}},
        {true, false, false, {false, false, false, true},
         {"PUK incorrect", "WARNING: Repeated login failures may lock the token!"}},
        {true, false, false, {false, false, true, false},
         {"PIN incorrect", "WARNING: Repeated login failures may lock the token!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "countLow " << c.countLow << " finalTry " << c.finalTry << " first "
                                        << c.firstAttempt << " puk " << c.modes.changePuk << " unlock "
                                        << c.modes.unlock << " initialise " << c.modes.initialise);
        Request request;
        request.countLow = c.countLow;
        request.finalTry = c.finalTry;
        request.firstAttempt = c.firstAttempt;
        request.modes = c.modes;
        Dialog dialog(request);
        const std::vector<wxString> labels = Labels(&dialog);
        // The warning lines must come first, and the heading must follow them directly.
        const std::vector<wxString> leading(labels.begin(), labels.begin() + c.lines.size());
        EXPECT_EQ(c.lines, leading);
        EXPECT_TRUE(labels.at(c.lines.size()).StartsWith("Changing") || labels.at(c.lines.size()).StartsWith("Un") ||
                    labels.at(c.lines.size()).StartsWith("Initialising"));
        for (const wxString& line : c.lines) {
            auto* label = FindControlByLabel<wxStaticText>(&dialog, line);
            // Each warning line is red and bold.
            EXPECT_EQ(wxColour(255, 0, 0), label->GetForegroundColour());
            EXPECT_EQ(wxFONTWEIGHT_BOLD, label->GetFont().GetWeight());
        }
    }
}

TEST_F(ChangePinDialogTest, LengthAndEqualityChecksDecideIconsAndOk)
{
    struct Case {
        const char* what;
        Modes modes;
        int32_t minLength;
        wxString first, typed, confirmed;
        std::vector<std::string> icons;  // rows top to bottom
        bool ok;
    };
    const Case cases[] = {
        {"just opened", {}, 4, "", "", "", {"cross", "check", "check"}, false},
        {"just opened, unlock", {false, true, false, false}, 4, "", "", "", {"cross", "cross", "check", "check"},
         false},
        {"all met", {}, 4, "", "1357", "1357", {"check", "check", "check"}, true},
        {"the old PIN is not measured", {}, 4, "123456789", "1357", "1357", {"check", "check", "check"}, true},
        {"confirmation short", {}, 4, "", "1357", "135", {"cross", "check", "cross"}, false},
        {"too long", {}, 4, "", "123456789", "123456789", {"check", "cross", "check"}, false},
        {"different", {}, 4, "", "1357", "1358", {"check", "check", "cross"}, false},
        {"accented letter counts two bytes", {}, 5, "", L"\u00e9123", L"\u00e9123", {"check", "check", "check"}, true},
        {"PUK too short", {false, true, false, false}, 4, "123", "1357", "1357",
         {"cross", "check", "check", "check"}, false},
        {"PUK too long", {false, false, false, true}, 4, "123456789", "1357", "1357",
         {"cross", "check", "check", "check"}, false},
        {"PUK and PIN met", {false, true, false, false}, 4, "12345678", "1357", "1357",
         {"check", "check", "check", "check"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request request;
        request.modes = c.modes;
        request.minLength = c.minLength;
        Dialog dialog(request);
        dialog.TypeCodes(c.first, c.typed, c.confirmed);
        EXPECT_EQ(c.icons, RowIcons(dialog));
        EXPECT_EQ(c.ok, dialog.OkEnabled());
    }
}

// The old-code field always takes accents; only the new and confirmation fields follow the
// setting. A missing key restricts them, a key without the value does not. A one-byte binary value
// counts as set, and an eight-byte value counts as unset.
TEST_F(ChangePinDialogTest, LimitPinToAsciiDecidesWhetherTheNewCodeTakesAccents)
{
    struct Case {
        const char* what;
        std::string productKey;  // empty: the key is missing
        bool newFieldsTakeAccents;
    };
    const Case cases[] = {
        {"no product key", "", false},
        {"key without the value", "\"Other\"=dword:00000001", true},
        {"value 0", "\"LimitPinToAscii\"=dword:00000000", true},
        {"value 1", "\"LimitPinToAscii\"=dword:00000001", false},
        {"any non-zero value", "\"LimitPinToAscii\"=dword:00000100", false},
        {"a short value of another type", "\"LimitPinToAscii\"=hex:01", false},
        {"a value too long for a number", "\"LimitPinToAscii\"=hex:01,00,00,00,00,00,00,00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetProductKey(c.productKey);
        Dialog dialog(Request{});
        for (size_t field = 0; field < 3; ++field) {
            // A restricted field drops the accented letter and keeps the "1".
            SendText(dialog.Field(field), L"1\u00e9");
            const bool takes = field == 0 || c.newFieldsTakeAccents;
            EXPECT_EQ(takes ? L"1\u00e9" : L"1", dialog.Field(field)->GetValue()) << "field " << field;
        }
    }
}

// In unlock mode GetOldPin returns the PUK typed in the first field.
TEST_F(ChangePinDialogTest, ConfirmedDialogGivesTheTypedCodes)
{
    Request request;
    request.modes.unlock = true;
    Dialog dialog(request);
    const int result = RunModal(dialog, [&dialog] {
        dialog.TypeCodes("87654321", "2468", "2468");
        Click(FindControl<wxButton>(&dialog, wxID_OK));
    });
    EXPECT_EQ(wxID_OK, result);
    EXPECT_EQ("87654321", dialog.GetOldPin());
    EXPECT_EQ("2468", dialog.GetNewPin());
}

TEST_F(ChangePinDialogTest, CancelCloseAndEscapeEndWithCancel)
{
    {
        Dialog dialog(Request{});
        EXPECT_EQ(wxID_CANCEL, RunModal(dialog, [&dialog] { Click(FindControl<wxButton>(&dialog, wxID_CANCEL)); }));
    }
    {
        Dialog dialog(Request{});
        EXPECT_EQ(wxID_CANCEL, RunModal(dialog, [&dialog] { dialog.Close(); }));
    }
    {
        Dialog dialog(Request{});
        EXPECT_EQ(wxID_CANCEL, RunModal(dialog, [&dialog] { Keyboard(dialog.Field(0)).Press(WXK_ESCAPE); }));
    }
}

// In the first round the confirmation "135" is short, so Enter must leave the dialog modal.
// Appending "7" makes both codes "1357", and the second Enter ends it with OK.
TEST_F(ChangePinDialogTest, EnterConfirmsOnlyWhenTheBasicChecksPass)
{
    Dialog dialog(Request{});
    bool endedEarly = false;
    const int result = RunModal(dialog, [&dialog, &endedEarly] {
        Keyboard keys(dialog.Field(1));
        dialog.TypeCodes("1111", "1357", "135");
        keys.Press(WXK_RETURN);
        ProcessPendingEvents();
        endedEarly = !dialog.IsModal();
        dialog.Field(2)->AppendText("7");
        keys.Press(WXK_RETURN);
    });
    EXPECT_FALSE(endedEarly);
    EXPECT_EQ(wxID_OK, result);
    EXPECT_EQ("1357", dialog.GetNewPin());
}

// The rules the policy tests judge by, all four groups enabled: no two neighbouring characters
// one apart, digits and lower-case letters mixed, a history of four PINs, only hexadecimal digits.
CPinPolicy StrictPolicy()
{
    // 0x0F sets the four rule bits; the similarity cases clear 0x04 to turn the history rule off
    // and 0x08 to turn the restriction rule off.
    CPinPolicy policy;
    policy.PoliciesEnabled = 0x0F;
    policy.P1Threshold = 1;
    policy.P1CaseSensitive = 1;
    policy.P2NbClass = 2;
    policy.P2PopMin = 1;
    policy.P2MinLen = 4;
    policy.P2ClassMask = 0x0F;
    policy.P3HistorySize = 4;
    policy.P3Threshold = 3;
    // The allowed characters: digits and lower-case a to f only.
    policy.P4CharList = CByteBuffer("0123456789abcdef");
    policy.P4IsWhiteList = 1;
    return policy;
}

// The same rules as the machine's registry holds them for a token profile.
CPinPolicy StrictPolicyFromRegistry()
{
    std::string error;
    // The character list is written as a binary value from the same bytes, so both sources hold an
    // identical list.
    const std::string text = RegistryFile("[" + PRODUCT_KEY_32 + "\\Policies\\Strict]\n"
                                          "\"PoliciesEnabled\"=dword:0000000f\n"
                                          "\"P1Threshold\"=dword:00000001\n"
                                          "\"P1CaseSensitive\"=dword:00000001\n"
                                          "\"P2NbClass\"=dword:00000002\n"
                                          "\"P2PopMin\"=dword:00000001\n"
                                          "\"P2MinLen\"=dword:00000004\n"
                                          "\"P2ClassMask\"=dword:0000000f\n"
                                          "\"P3Threshold\"=dword:00000003\n"
                                          "\"P3HistorySize\"=dword:00000004\n"
                                          "\"P4CharList\"=hex:" + HexList(StrictPolicy().P4CharList) + "\n"
                                          "\"P4IsWhiteList\"=dword:00000001\n");
    EXPECT_EQ(platform::RegistryImportText(text, &error), 0u) << error;
    CPinPolicy policy;
    // Reads the Strict profile under the product key's Policies key; the status checks that the
    // values came from the registry.
    policy.LoadFromRegistry("Strict");
    EXPECT_EQ(PIN_POLICY_STATUS_REGISTRY, policy.status);
    return policy;
}

// The same rules as a token in the simulated module holds them on its user PIN.
CPinPolicy StrictPolicyFromToken()
{
    // Rebuilds the simulated module from empty: one reader and one inserted token whose user PIN
    // carries the same rules.
    EXPECT_EQ(0, RunSim("clear"));
    EXPECT_EQ(0, RunSim("add-reader 'Reader A'"));
    EXPECT_EQ(0, RunSim("create 0001 --puk 12345678 --pin 1234 --insert 'Reader A' --policy-set "
                        "enabled=15,p1threshold=1,p1casesensitive=1,p2nbclass=2,p2popmin=1,p2minlen=4,"
                        "p2classmask=15,p3threshold=3,p3historysize=4,p4CharList=0123456789abcdef,p4iswhitelist=1"));
    CPinInfo info;
    EXPECT_TRUE(info.ReadFromToken(0, KV_PIN_KIND_USER));
    // Without a policy the test records a failure and goes on with a default-constructed policy,
    // so its cases fail instead of crashing.
    if (!info.HasPolicy()) {
        ADD_FAILURE() << "the simulated token has no policy";
        return CPinPolicy();
    }
    EXPECT_EQ(PIN_POLICY_STATUS_TOKEN, info.policy->status);
    return *info.policy;
}

TEST_F(ChangePinDialogTest, PolicyLightsJudgeTheNewCode)
{
    struct Case {
        const char* what;
        wxString typed, confirmed;
        std::vector<std::string> lights;  // Length, Equality, Distance, Diversification, Similarity, Restriction
        bool accepted;
    };
    // With a history of four kept, Similarity stays yellow whatever is typed. "1234a" has
    // neighbours one apart, "1357" uses one class, "g" lies outside the list, nine characters
    // exceed the maximum of 8, and the empty code fails both length and diversification.
    const Case cases[] = {
        {"meets every rule", "1357a", "1357a", {"TLgreen", "TLgreen", "TLgreen", "TLgreen", "TLyellow", "TLgreen"},
         true},
        {"consecutive digits", "1234a", "1234a", {"TLgreen", "TLgreen", "TLred", "TLgreen", "TLyellow", "TLgreen"},
         false},
        {"digits only", "1357", "1357", {"TLgreen", "TLgreen", "TLgreen", "TLred", "TLyellow", "TLgreen"}, false},
        {"character outside the list", "13g7a", "13g7a",
         {"TLgreen", "TLgreen", "TLgreen", "TLgreen", "TLyellow", "TLred"}, false},
        {"confirmation differs", "1357a", "1357b", {"TLgreen", "TLred", "TLgreen", "TLgreen", "TLyellow", "TLgreen"},
         false},
        {"too long", "1357a9c1e", "1357a9c1e", {"TLred", "TLgreen", "TLgreen", "TLgreen", "TLyellow", "TLgreen"},
         false},
        {"empty", "", "", {"TLred", "TLgreen", "TLgreen", "TLred", "TLyellow", "TLgreen"}, false},
    };
    // The same rules as the registry and as a token hold them.
    const std::pair<const char*, CPinPolicy> sources[] = {{"registry", StrictPolicyFromRegistry()},
                                                          {"token", StrictPolicyFromToken()}};
    for (const auto& [source, policy] : sources) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(source) + ": " + c.what);
            Request request;
            request.policyMode = true;
            request.policy = policy;
            Dialog dialog(request);
            // Through a refused code first, so that every light has changed at least once.
            dialog.TypeCodes("", "1234", "12");
            dialog.TypeCodes("", c.typed, c.confirmed);
            EXPECT_EQ(c.lights, Lights(dialog));
            EXPECT_EQ(c.accepted, dialog.OkEnabled());
            wxStaticText* verdict = Verdict(dialog);
            if (c.accepted) {
                EXPECT_EQ(kAccepted.utf8_string(), Unwrapped(verdict->GetLabel()));
            } else {
                // A refused verdict must name exactly the rules whose lights are red.
                EXPECT_TRUE(RefusesFor(verdict->GetLabel(), c.lights));
            }
            // Green (34, 139, 34) for an accepted code, red otherwise.
            EXPECT_EQ(c.accepted ? wxColour(34, 139, 34) : wxColour(255, 0, 0), verdict->GetForegroundColour());
            EXPECT_EQ(wxFONTWEIGHT_BOLD, verdict->GetFont().GetWeight());
        }
    }
}

TEST_F(ChangePinDialogTest, PolicyBlockStartsFromThePolicy)
{
    const CPinPolicy policy = StrictPolicy();
    Request request;
    request.policyMode = true;
    request.policy = policy;
    Dialog dialog(request);

    const std::vector<wxString> labels = Labels(&dialog);
    ASSERT_GE(labels.size(), 7u);
    // The six rule names are the seven labels before the last; the last label is the verdict.
    EXPECT_EQ((std::vector<wxString>{"Length", "Equality", "Distance", "Diversification", "Similarity", "Restriction"}),
              std::vector<wxString>(labels.end() - 7, labels.end() - 1));
    // What each rule not met asks for, as a keyboard user reads it.
    EXPECT_EQ(Unwrapped(labels.back()),
              "Warning! Not met yet: Length: PIN length between 4 and 8 bytes. Diversification: The code has to be "
              "at least 4 characters long. The code has to use at least 2 classes chosen from lower-case letters, "
              "upper-case letters, numbers, punctuation characters, and each class it uses has to count at least 1 "
              "character.");
    // Empty fields: too short but equal; the empty code passes the distance and list rules
    // and uses no class.
    EXPECT_EQ((std::vector<std::string>{"TLred", "TLgreen", "TLgreen", "TLred", "TLyellow", "TLgreen"}),
              Lights(dialog));
    EXPECT_FALSE(dialog.OkEnabled());

    const std::vector<wxStaticBitmap*> lights = dialog.Pictures();
    // Each tooltip is the rule's description, a blank line, then the explanation of a refusal; a
    // rule that is met ends with the blank line alone.
    EXPECT_EQ("PIN length between 4 and 8 bytes", lights[0]->GetToolTipText());
    EXPECT_EQ("New PIN equal to confirmed new PIN", lights[1]->GetToolTipText());
    EXPECT_EQ(policy.DescribeDistanceRule() + "\n\n", lights[2]->GetToolTipText());
    // The empty code already fails diversification, so this tooltip carries its explanation from
    // the start.
    EXPECT_EQ(policy.DescribeClassRule() + "\n\n" + policy.ExplainPinPolicyStatus(0x6490, CByteBuffer("")),
              lights[3]->GetToolTipText());
    EXPECT_EQ(policy.DescribeHistoryRule() + "\n\n", lights[4]->GetToolTipText());
    EXPECT_EQ(policy.DescribeRestrictionRule() + "\n\n", lights[5]->GetToolTipText());
}

TEST_F(ChangePinDialogTest, RefusedRulesExplainThemselvesInTheirTooltips)
{
    CPinPolicy policy = StrictPolicy();
    Request request;
    request.policyMode = true;
    request.policy = policy;
    Dialog dialog(request);
    const std::vector<wxStaticBitmap*> lights = dialog.Pictures();

    // "1234a" fails the distance rule, whose tooltip then adds the explanation.
    dialog.TypeCodes("", "1234a", "1234a");
    EXPECT_EQ(policy.DescribeDistanceRule() + "\n\n" + policy.ExplainPinPolicyStatus(0x6441),
              lights[2]->GetToolTipText());

    // "13g7a" passes the distance rule, so that explanation is gone again.
    dialog.TypeCodes("", "13g7a", "13g7a");
    EXPECT_EQ(policy.DescribeDistanceRule() + "\n\n", lights[2]->GetToolTipText());
    // The explanation names the character the check refused.
    EXPECT_EQ(policy.DescribeRestrictionRule() + "\n\n" + "The code contains a character that is not allowed: \"g\"",
              lights[5]->GetToolTipText());

    // "1357" passes the character list but uses only digits, so the explanation moves to the class
    // rule's tooltip.
    dialog.TypeCodes("", "1357", "1357");
    EXPECT_EQ(policy.DescribeClassRule() + "\n\n" + policy.ExplainPinPolicyStatus(0x6491, CByteBuffer("1357")),
              lights[3]->GetToolTipText());
    EXPECT_EQ(policy.DescribeRestrictionRule() + "\n\n", lights[5]->GetToolTipText());
}

TEST_F(ChangePinDialogTest, PukPolicyTooltipsUseThePukWording)
{
    Request request;
    request.policyMode = true;
    request.policy = StrictPolicy();
    request.modes.changePuk = true;
    request.minLength = 6;
    request.maxLength = 10;
    Dialog dialog(request);
    const std::vector<wxStaticBitmap*> lights = dialog.Pictures();
    // The limits given in the request, 6 and 10, appear with PUK wording.
    EXPECT_EQ("PUK length between 6 and 10 bytes", lights[0]->GetToolTipText());
    EXPECT_EQ("New PUK equal to confirmed new PUK", lights[1]->GetToolTipText());
}

TEST_F(ChangePinDialogTest, SimilarityAndRestrictionLightsShowWhetherTheRulesApply)
{
    struct Case {
        const char* what;
        uint8_t enabled;
        uint8_t historySize;
        const char* list;
        std::string similarity;
        wxString similarityTip;  // empty: the history rule's own text
        std::string restriction;
        wxString restrictionTip;  // empty: the restriction rule's own text
    };
    // A history size of 0 turns Similarity green, and clearing 0x04 turns it off; an empty list or
    // clearing 0x08 turns Restriction off. Only an empty history, a disabled history or an empty
    // list replaces the rule's own tooltip with a fixed notice.
    const Case cases[] = {
        {"history remembered", 0x0F, 4, "0123456789abcdef", "TLyellow", "", "TLgreen", ""},
        {"history empty", 0x0F, 0, "0123456789abcdef", "TLgreen", "History checking policy log is empty.", "TLgreen",
         ""},
        {"history off", 0x0B, 4, "0123456789abcdef", "TLoff", "History checking policy is disabled.", "TLgreen",
         ""},
        {"no list", 0x0F, 4, "", "TLyellow", "", "TLoff", "Character restriction policy is disabled."},
        {"list but rule off", 0x07, 4, "0123456789abcdef", "TLyellow", "", "TLoff", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request request;
        request.policyMode = true;
        request.policy = StrictPolicy();
        request.policy.PoliciesEnabled = c.enabled;
        request.policy.P3HistorySize = c.historySize;
        request.policy.P4CharList = CByteBuffer(c.list);
        Dialog dialog(request);
        dialog.TypeCodes("", "1357a", "1357a");
        const std::vector<std::string> lights = Lights(dialog);
        const std::vector<wxStaticBitmap*> pictures = dialog.Pictures();
        EXPECT_EQ(c.similarity, lights[4]);
        EXPECT_EQ(c.similarityTip.empty() ? request.policy.DescribeHistoryRule() + "\n\n" : c.similarityTip,
                  pictures[4]->GetToolTipText());
        EXPECT_EQ(c.restriction, lights[5]);
        EXPECT_EQ(c.restrictionTip.empty() ? request.policy.DescribeRestrictionRule() + "\n\n" : c.restrictionTip,
                  pictures[5]->GetToolTipText());
    }
}

TEST_F(ChangePinDialogTest, WithEveryRuleOffOnlyTheBasicChecksDecide)
{
    Request request;
    request.policyMode = true;
    // A default policy with every rule bit cleared.
    request.policy.PoliciesEnabled = 0;
    Dialog dialog(request);
    const std::vector<std::string> rulesOff{"TLoff", "TLoff", "TLoff", "TLoff"};
    // "1111" meets the default limits of 4 to 8 and is accepted; "12" is too short and refused.
    for (const auto& [typed, accepted] : {std::make_pair("1111", true), std::make_pair("12", false)}) {
        dialog.TypeCodes("", typed, typed);
        const std::vector<std::string> lights = Lights(dialog);
        // Every policy rule light is off; only Length and Equality still judge.
        EXPECT_EQ(rulesOff, std::vector<std::string>(lights.begin() + 2, lights.end())) << typed;
        EXPECT_EQ(accepted, dialog.OkEnabled()) << typed;
        if (accepted) {
            EXPECT_EQ(kAccepted.utf8_string(), Unwrapped(Verdict(dialog)->GetLabel())) << typed;
        } else {
            EXPECT_TRUE(RefusesFor(Verdict(dialog)->GetLabel(), lights)) << typed;
        }
    }
}

TEST_F(ChangePinDialogTest, EnterConfirmsACodeThatOnlyThePolicyRefuses)
{
    Request request;
    request.policyMode = true;
    request.policy = StrictPolicy();
    Dialog dialog(request);
    bool okEnabled = true;
    const int result = RunModal(dialog, [&dialog, &okEnabled] {
        // The basic checks pass (five characters, equal codes), but the distance rule refuses
        // "1234a", so OK is disabled while Enter still confirms.
        dialog.TypeCodes("0000", "1234a", "1234a");
        okEnabled = dialog.OkEnabled();
        Keyboard(dialog.Field(2)).Press(WXK_RETURN);
    });
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(wxID_OK, result);
    EXPECT_EQ("1234a", dialog.GetNewPin());
    EXPECT_EQ("0000", dialog.GetOldPin());
}

}  // namespace
