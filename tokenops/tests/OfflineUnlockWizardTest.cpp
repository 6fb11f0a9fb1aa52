// The off-line PIN unlock on the simulated module, the way a user goes: a locked PIN, the
// wizard, the helpdesk's response from kestrova-sim, a new PIN that pkcs11-tool logs in with.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>
#include <sys/wait.h>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/TokenMonitor.h"
#include "core/VendorDefs.h"
#include "shell/MessageDialog.h"
#include "shell/SecureTextControl.h"
#include "shell/SelectUnblockMethodDialog.h"
#include "shell/tests/AppUnderTest.h"
#include "testing/Readability.h"
#include "tokenops/OLPUWizard.h"
#include "tokenops/OLPUWzdPage1a.h"
#include "tokenops/OLPUWzdPage1b.h"
#include "tokenops/OLPUWzdPage2.h"
#include "tokenops/OLPUWzdPage3.h"
#include "tokenops/OLPUWzdPage4.h"
#include "tokenops/OLPUWzdPage5a.h"
#include "tokenops/OLPUWzdPage5b.h"
#include "tokenops/UnlockPinCommand.h"
#include "shell/tests/HeldStore.h"

using namespace testing_support;
using namespace app_test;

namespace {

const std::string kKey = "0123456789ABCDEFFEDCBA987654321089ABCDEF01234567";
const std::string kModule = std::string(KESTROVA_BIN_DIR) + "/libquilmora.so";
// The token file of serial "0001" is named by the serial in hexadecimal.
const std::string kTokenFile = "30303031";

// Runs a command line; its exit status, and its output in output.
int Run(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string HelpdeskResponse(const wxString& challenge)
{
    std::string output;
    EXPECT_EQ(Run(std::string(KESTROVA_BIN_DIR) + "/kestrova-sim offline-response 0001 --challenge '" +
                      challenge.ToStdString() + "'",
                  &output),
              0)
        << output;
    return output.substr(0, output.find('\n'));
}

bool LogsInWith(const std::string& pin)
{
    return Run("pkcs11-tool --module " + kModule + " --login --pin " + pin + " -O") == 0;
}

// A label of the window, or a part of one, that the window shows (hidden ones do not count).
bool HasLabel(wxWindow* window, const wxString& text)
{
    for (wxStaticText* label : FindControls<wxStaticText>(window)) {
        bool shown = true;
        for (wxWindow* part = label; part && part != window; part = part->GetParent())
            shown = shown && part->IsShown();
        if (shown && label->GetLabel().Contains(text))
            return true;
    }
    return false;
}

wxString ShownChallenge(COLPUWzdPage3& page)
{
    return FindControlByName<wxTextCtrl>(&page, "text", 0)->GetValue();
}

int Forward(wxDialog& page)
{
    EXPECT_TRUE(FindControl<wxButton>(&page, ID_WIZARD_FORWARD)->IsEnabled()) << page.GetTitle();
    return ID_WIZARD_FORWARD;
}

ExpectDialog<CSelectUnblockMethodDialog> ChooseOffline()
{
    return ExpectDialog<CSelectUnblockMethodDialog>([](CSelectUnblockMethodDialog& dialog) {
        FindControlByName<wxRadioButton>(&dialog, "radioButton", 1)->SetValue(true);
        return wxID_OK;
    });
}

ExpectDialog<COLPUWzdPage2> ChooseAlgorithm(int index)
{
    return ExpectDialog<COLPUWzdPage2>([index](COLPUWzdPage2& page) {
        // The first algorithm is chosen until the user picks another.
        EXPECT_EQ(FindControlByName<wxComboBox>(&page, "comboBox")->GetValue(), "3DES ECB Challenge/Response");
        FindControlByName<wxComboBox>(&page, "comboBox")->SetSelection(index);
        return Forward(page);
    });
}

// Reads the challenge off step 2 into challenge and goes on (or back).
ExpectDialog<COLPUWzdPage3> ReadChallenge(wxString& challenge, int endCode = ID_WIZARD_FORWARD)
{
    return ExpectDialog<COLPUWzdPage3>([&challenge, endCode](COLPUWzdPage3& page) {
        challenge = ShownChallenge(page);
        return endCode == ID_WIZARD_FORWARD ? Forward(page) : endCode;
    });
}

ExpectDialog<COLPUWzdPage4> EnterResponse(const std::function<std::string()>& response, const wxString& pin)
{
    return ExpectDialog<COLPUWzdPage4>([response, pin](COLPUWzdPage4& page) {
        FindControlByName<wxTextCtrl>(&page, "text")->SetValue(response());
        for (CSecureTextControl* field : FindControls<CSecureTextControl>(&page))
            field->SetValue(pin);
        return Forward(page);
    });
}

ExpectDialog<CMessageDialog> Error(const wxString& text)
{
    return ExpectDialog<CMessageDialog>([text](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), "Error");
        EXPECT_TRUE(HasLabel(&box, text)) << text;
        return wxID_OK;
    });
}

// The failure page, with the tries left and the reason given (and not the other one).
ExpectDialog<COLPUWzdPage5b> Failed(const wxString& tries, bool pinRefused)
{
    return ExpectDialog<COLPUWzdPage5b>([tries, pinRefused](COLPUWzdPage5b& page) {
        EXPECT_TRUE(HasLabel(&page, tries)) << tries;
        EXPECT_EQ(HasLabel(&page, "did not take"), pinRefused);
        EXPECT_EQ(HasLabel(&page, "incorrect!"), !pinRefused);
        EXPECT_FALSE(FindControl<wxButton>(&page, ID_WIZARD_BACK)->IsEnabled());
        return ID_WIZARD_FORWARD;
    });
}

template <class Page>
ExpectDialog<Page> Next()
{
    return ExpectDialog<Page>([](Page& page) { return Forward(page); });
}

class OfflineUnlockTest : public GuiTest {
protected:
    void SetUp() override { Sim("add-reader 'Reader A'"); }

    // Alice's token with a locked user PIN and an off-line unlock credential.
    void StartWithLockedPin(const std::string& options = std::string())
    {
        Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A' --offline-key " + kKey + " " +
            options);
        for (int i = 0; i < 3; ++i)
            LogsInWith("0000");
        ASSERT_FALSE(LogsInWith("1234"));
        ASSERT_TRUE(app->OnInit());
        window = app->GetMainWindow();
        ASSERT_TRUE(RunEventLoopUntil([&] { return window->IsReady() && !Rows(TokenList(app)).empty() && Rows(TokenList(app))[0].name == "Alice";
        }));
    }

    // Runs the wizard itself on the slot's freshly read record.
    void RunWizard()
    {
        CTokenMonitor* monitor = app->GetTokenMonitor();
        monitor->RefreshSlot(0);
        // The event the refresh posts is handled now: the pages, answered in place, run no event loop.
        wxTheApp->Yield(true);
        COLPUWizard wizard(window, monitor, 0);
        wizard.Run();
    }

    TrevaloUnderTest app;
    CMainWindow* window = nullptr;
};

}  // namespace

TEST_F(OfflineUnlockTest, TheHelpdesksResponseSetsANewPin)
{
    StartWithLockedPin();
    wxString first;
    wxString witnessed;
    auto response = [&] { return HelpdeskResponse(witnessed); };
    wxTEST_DIALOG(RunUnlockPinCommand(*window), ChooseOffline(), Next<COLPUWzdPage1a>(), ChooseAlgorithm(0),
                  ReadChallenge(first, ID_WIZARD_BACK), ChooseAlgorithm(1), ReadChallenge(witnessed),
                  EnterResponse(response, "5678"), Next<COLPUWzdPage5a>());
    // Algorithm 0 shows the challenge, algorithm 1 the witness in front of the same challenge.
    EXPECT_EQ(first.length(), 20u) << first;
    EXPECT_EQ(witnessed.length(), 40u) << witnessed;
    EXPECT_TRUE(witnessed.EndsWith(first)) << witnessed << " / " << first;
    EXPECT_TRUE(window->IsReady());
    EXPECT_TRUE(RunEventLoopUntil([&] { return HasRow(TokenList(app), "Alice", "operational"); }));
    EXPECT_TRUE(LogsInWith("5678"));
    EXPECT_FALSE(LogsInWith("1234"));
    CloseAndExit(app);
}

// The store held by another process while the wizard reads the challenge, and again while it hands
// the response over: the window answers under the busy box meanwhile, and the new PIN is set.
TEST_F(OfflineUnlockTest, TheWizardWaitsForAStoreAnotherProcessHoldsWithTheWindowAnswering)
{
    StartWithLockedPin();
    HeldStore reading;
    HeldStore answering;
    wxString challenge;
    const ExpectDialog<COLPUWzdPage2> algorithm([&](COLPUWzdPage2& page) {
        EXPECT_TRUE(reading.Hold());
        return Forward(page);
    });
    const ExpectDialog<COLPUWzdPage4> response([&](COLPUWzdPage4& page) {
        FindControlByName<wxTextCtrl>(&page, "text")->SetValue(HelpdeskResponse(challenge));
        for (CSecureTextControl* field : FindControls<CSecureTextControl>(&page))
            field->SetValue("5678");
        EXPECT_TRUE(answering.Hold());
        return Forward(page);
    });
    wxTEST_DIALOG(RunWizard(), Next<COLPUWzdPage1a>(), algorithm, ReadChallenge(challenge), response,
                  Next<COLPUWzdPage5a>());
    EXPECT_EQ(challenge.length(), 20u) << challenge;
    for (const HeldStore* held : {&reading, &answering}) {
        EXPECT_TRUE(held->BoxShownWhileHeld());
        EXPECT_TRUE(held->ReleasedByTheTimer());
    }
    EXPECT_TRUE(LogsInWith("5678"));
    CloseAndExit(app);
}

TEST_F(OfflineUnlockTest, AWrongResponseCostsATry)
{
    StartWithLockedPin();
    wxString first;
    wxString reread;
    wxTEST_DIALOG(RunWizard(), Next<COLPUWzdPage1a>(), ChooseAlgorithm(0), ReadChallenge(first),
                  ExpectDialog<COLPUWzdPage4>([](COLPUWzdPage4&) { return ID_WIZARD_BACK; }), ReadChallenge(reread),
                  EnterResponse([] { return std::string("0000 0000 0000 0000"); }, "5678"),
                  Error("Response incorrect"),
                  Failed("You have 2 tries remaining.", false));
    // Going back read the challenge again, and it was still the one the helpdesk had seen.
    EXPECT_EQ(reread, first);
    EXPECT_FALSE(LogsInWith("5678"));
    CloseAndExit(app);
}

TEST_F(OfflineUnlockTest, AfterTheLastTryTheWizardSaysItIsNotPossible)
{
    StartWithLockedPin("--offline-tries 1");
    wxString challenge;
    wxTEST_DIALOG(RunWizard(), Next<COLPUWzdPage1a>(), ChooseAlgorithm(0), ReadChallenge(challenge),
                  EnterResponse([] { return std::string("0000000000000000"); }, "5678"), Error("Response incorrect"),
                  Failed("You have 0 tries remaining.", false));
    wxTEST_DIALOG(RunWizard(), ExpectDialog<COLPUWzdPage1b>([](COLPUWzdPage1b& page) {
                      EXPECT_FALSE(FindControl<wxButton>(&page, ID_WIZARD_BACK)->IsEnabled());
                      EXPECT_TRUE(HasLabel(&page, "Off-line PIN unlock not possible"));
                      return Forward(page);
                  }));
    CloseAndExit(app);
}

TEST_F(OfflineUnlockTest, AnUnusableCredentialOpensTheNotPossiblePage)
{
    const unsigned long credential = KV_PIN_KIND_OFFLINE_CREDENTIAL;
    const struct {
        const char* key;
        const char* value;
    } cases[] = {{"triesLeft", "0"}, {"toBeChanged", "1"}};
    StartWithLockedPin();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.key);
        ASSERT_TRUE(EditSimPin(kTokenFile, credential, test.key, test.value));
        wxTEST_DIALOG(RunWizard(), Next<COLPUWzdPage1b>());
        ASSERT_TRUE(EditSimPin(kTokenFile, credential, test.key, std::string(test.key) == "triesLeft" ? "3" : "0"));
    }
    // A token without the credential.
    Sim("delete 0001");
    Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'");
    wxTEST_DIALOG(RunWizard(), Next<COLPUWzdPage1b>());
    CloseAndExit(app);
}

TEST_F(OfflineUnlockTest, ANewPinTheTokenRefusesIsNotCalledAWrongResponse)
{
    // The token's policy refuses any PIN with a 5 in it.
    StartWithLockedPin("--policy-set enabled=8,p4CharList=5");
    wxString challenge;
    auto response = [&] { return HelpdeskResponse(challenge); };
    wxTEST_DIALOG(RunUnlockPinCommand(*window), ChooseOffline(), Next<COLPUWzdPage1a>(), ChooseAlgorithm(0),
                  ReadChallenge(challenge), EnterResponse(response, "5678"), Error("(CKR_"),
                  Failed("You have 3 tries remaining.", true));
    EXPECT_FALSE(LogsInWith("5678"));
    CloseAndExit(app);
}

TEST_F(OfflineUnlockTest, AChallengeThatCannotBeReadIsNeverShownAsOne)
{
    StartWithLockedPin("--offline-tries 1");
    // The credential's challenges are used up; the token has none to present.
    std::string text = ReadTextFile(SimTokenFile(kTokenFile));
    size_t at;
    while ((at = text.find("\nchallenge=")) != std::string::npos)
        text.erase(at, text.find('\n', at + 1) - at);
    ASSERT_TRUE(WriteTextFile(SimTokenFile(kTokenFile), text));
    wxTEST_DIALOG(RunWizard(), Next<COLPUWzdPage1a>(), ChooseAlgorithm(0),
                  ExpectDialog<COLPUWzdPage3>([](COLPUWzdPage3& page) {
                      EXPECT_FALSE(ShownChallenge(page).Contains("ABCD")) << ShownChallenge(page);
                      EXPECT_TRUE(ShownChallenge(page).Contains("could not be read"));
                      EXPECT_EQ(FindControlByName<wxTextCtrl>(&page, "text", 1)->GetValue(), "0001 ");
                      EXPECT_FALSE(FindControl<wxButton>(&page, ID_WIZARD_FORWARD)->IsEnabled());
                      return wxID_CANCEL;
                  }));
    CloseAndExit(app);
}

// The token leaves while the algorithm is chosen: step 2 says so instead of showing an empty
// slot's texts as a serial number, and offers no way forward until it is back.
TEST_F(OfflineUnlockTest, ATokenRemovedBeforeTheChallengeIsReadIsSaidToBeGone)
{
    StartWithLockedPin();
    wxString challenge;
    wxTEST_DIALOG(RunWizard(), Next<COLPUWzdPage1a>(),
                  ExpectDialog<COLPUWzdPage2>([&](COLPUWzdPage2& page) {
                      Sim("remove 'Reader A'");
                      EXPECT_TRUE(RunEventLoopUntil([&] { return app->GetTokenMonitor()->CountPresentTokens() == 0; }));
                      return Forward(page);
                  }),
                  ExpectDialog<COLPUWzdPage3>([&](COLPUWzdPage3& page) {
                      EXPECT_TRUE(ShownChallenge(page).Contains("The token has been removed.")) << ShownChallenge(page);
                      EXPECT_EQ(FindControlByName<wxTextCtrl>(&page, "text", 1)->GetValue(), "");
                      EXPECT_FALSE(FindControl<wxButton>(&page, ID_WIZARD_FORWARD)->IsEnabled());
                      Sim("insert 0001 'Reader A'");
                      EXPECT_TRUE(RunEventLoopUntil([&] { return app->GetTokenMonitor()->CountPresentTokens() == 1; }));
                      return static_cast<int>(ID_WIZARD_BACK);
                  }),
                  Next<COLPUWzdPage2>(), ReadChallenge(challenge, wxID_CANCEL));
    EXPECT_FALSE(challenge.Contains("removed")) << challenge;
    CloseAndExit(app);
}

// A wizard keeps one size from its first page to its last, going back included, and no page
// holds a size limit of its own. Each run builds its pages afresh: the pages of later runs keep
// the size of the first run.
TEST_F(OfflineUnlockTest, EveryStepKeepsTheWizardsSize)
{
    StartWithLockedPin();
    std::vector<std::pair<std::string, wxSize>> shown;
    const auto look = [&shown](const char* step, wxDialog& page) {
        ProcessPendingEvents();
        shown.emplace_back(step, page.GetSize());
        // A page whose own minimum differs from the common size is pulled to it by the window
        // manager once the frame's decorations are known.
        EXPECT_EQ(page.GetMinSize(), page.GetSize()) << step;
        EXPECT_EQ(page.GetMaxSize(), page.GetSize()) << step;
        // The page is not smaller than the content it was laid out for.
        for (const std::string& cut : ClippedTexts(&page))
            ADD_FAILURE() << step << ": " << cut;
    };
    const auto step = [&look](const char* name, wxWindowID button) {
        return [&look, name, button](wxDialog& page) {
            look(name, page);
            Click(FindControl<wxButton>(&page, button));
        };
    };
    const auto respond = [&look](const char* name, const std::function<std::string()>& response) {
        return DriveDialog<COLPUWzdPage4>([&look, name, response](COLPUWzdPage4& page) {
            look(name, page);
            FindControlByName<wxTextCtrl>(&page, "text")->SetValue(response());
            for (CSecureTextControl* field : FindControls<CSecureTextControl>(&page))
                field->SetValue("5678");
            Click(FindControl<wxButton>(&page, ID_WIZARD_FORWARD));
        });
    };
    const DriveDialog<COLPUWzdPage1a> welcome(step("welcome", ID_WIZARD_FORWARD));
    const DriveDialog<COLPUWzdPage2> algorithm(step("algorithm", ID_WIZARD_FORWARD));
    const DriveDialog<COLPUWzdPage3> challengePage(step("challenge", ID_WIZARD_FORWARD));
    const DriveDialog<COLPUWzdPage4> response(step("response", ID_WIZARD_BACK));
    const DriveDialog<COLPUWzdPage3> challengeBack(step("challenge, back", ID_WIZARD_BACK));
    const DriveDialog<COLPUWzdPage2> algorithmBack(step("algorithm, back", ID_WIZARD_BACK));
    const DriveDialog<COLPUWzdPage1a> welcomeAgain(step("welcome again", wxID_CANCEL));
    wxTEST_DIALOG(RunWizard(), welcome, algorithm, challengePage, response, challengeBack, algorithmBack,
                  welcomeAgain);

    // A wrong response, then the right one: each run from the welcome page to its last.
    const DriveDialog<COLPUWzdPage1a> welcome2(step("second run: welcome", ID_WIZARD_FORWARD));
    const DriveDialog<COLPUWzdPage2> algorithm2(step("second run: algorithm", ID_WIZARD_FORWARD));
    const DriveDialog<COLPUWzdPage3> challenge2(step("second run: challenge", ID_WIZARD_FORWARD));
    const DriveDialog<COLPUWzdPage5b> failure(step("failure", ID_WIZARD_FORWARD));
    wxTEST_DIALOG(RunWizard(), welcome2, algorithm2, challenge2,
                  respond("wrong response", [] { return std::string("0000000000000000"); }),
                  Error("Response incorrect"), failure);
    wxString challenge;
    const DriveDialog<COLPUWzdPage1a> welcome3(step("third run: welcome", ID_WIZARD_FORWARD));
    const DriveDialog<COLPUWzdPage2> algorithm3(step("third run: algorithm", ID_WIZARD_FORWARD));
    const DriveDialog<COLPUWzdPage3> challenge3([&](COLPUWzdPage3& page) {
        challenge = ShownChallenge(page);
        step("third run: challenge", ID_WIZARD_FORWARD)(page);
    });
    const DriveDialog<COLPUWzdPage5a> success(step("success", ID_WIZARD_FORWARD));
    wxTEST_DIALOG(RunWizard(), welcome3, algorithm3, challenge3,
                  respond("right response", [&] { return HelpdeskResponse(challenge); }), success);
    ASSERT_TRUE(EditSimPin(kTokenFile, KV_PIN_KIND_OFFLINE_CREDENTIAL, "triesLeft", "0"));
    const DriveDialog<COLPUWzdPage1b> notPossible(step("not possible", ID_WIZARD_FORWARD));
    wxTEST_DIALOG(RunWizard(), notPossible);

    ASSERT_EQ(shown.size(), 18u);
    for (const auto& [name, size] : shown)
        EXPECT_EQ(size, shown.front().second) << name;
    CloseAndExit(app);
}
