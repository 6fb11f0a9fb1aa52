/*
 * Drives token initialisation end to end through the GUI. Each test makes a token in the simulator
 * or uses SoftHSM2 as the module, starts the app, sends the "Initialise Token" command and answers
 * the dialogs in the order wxTEST_DIALOG lists them. Results are then checked apart from the app,
 * through pkcs11-tool, openssl, the simulator's own reports, or a token file compared before and
 * after. SetUp registers the feature in the shared CFeatureRegistry and TearDown clears it, so a
 * test that swaps the dialog factory leaves nothing behind. Initialise and Message build the
 * dialog handlers that fill fields and check titles and texts.
 */
#include <cstdio>
#include <filesystem>

#include <wx/textctrl.h>

#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MessageDialog.h"
#include "shell/SecureTextControl.h"
#include "shell/tests/AppUnderTest.h"
#include "testing/SoftHsmModule.h"
#include "tokenops/EnrollFingerprintDialog.h"
#include "tokenops/InitTokenDialog.h"
#include "tokenops/TokenInitialisation.h"
#include "tokenops/TokenOperationDialogs.h"

using namespace testing_support;
using namespace app_test;

namespace {

// The simulator's PKCS#11 library, handed to pkcs11-tool so its listings do not go through the
// app.
const std::string kSimModule = std::string(KESTROVA_BIN_DIR) + "/libquilmora.so";
// The token files are named by the serial in hexadecimal.
const std::string kDemoFile = "44454D4F30303031";
const std::string kBlankFile = "44454D4F30303032";

// What a command prints, standard error included.
std::string Capture(const std::string& command)
{
    std::string output;
    // Appending " 2>&1" folds error text into the result, so a failing tool's complaint appears in
    // the assertion message.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    // If the pipe cannot be opened, the result is empty, and the callers' find checks then fail
    // instead of crashing.
    if (!pipe)
        return output;
    char buffer[4096];
    // Reads until fread returns 0 and appends by count, so the whole output is kept, however long.
    for (size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, read);
    // The command's exit status is dropped; callers judge only the text.
    pclose(pipe);
    return output;
}

std::string TempFolder(const std::string& name)
{
    // The folder sits under the home directory. create_directories does nothing when the folder
    // exists, so a rerun reuses it, along with any files left there.
    const std::string folder = std::string(std::getenv("HOME")) + "/" + name;
    std::filesystem::create_directories(folder);
    return folder;
}

// A self-signed CA certificate, as PEM, in the folder.
void WriteCaCertificate(const std::string& folder, const std::string& file, const std::string& commonName)
{
    // -nodes writes the key unencrypted, so no passphrase prompt stalls the run.
    ASSERT_EQ(RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=" + commonName + "' -keyout '" +
                         folder + "/key.pem' -out '" + folder + "/" + file + "' >/dev/null 2>&1"),
              0);
    // The key is removed so that only the certificate is left in the folder for the CA import to
    // read.
    std::filesystem::remove(folder + "/key.pem");
}

bool HasLabel(wxWindow* window, const wxString& text)
{
    // Matches a substring, so the text may be only part of a longer label.
    for (const wxString& label : Labels(window))
        if (label.Contains(text))
            return true;
    return false;
}

// The values typed into the dialog. An empty caFolder leaves the CA field untouched.
struct Entries {
    wxString label;
    wxString puk;
    wxString pin;
    wxString caFolder;
};

// Answers the initialisation dialog as a user who typed the entries.
ExpectDialog<CInitTokenDialog> Initialise(const Entries& entries, const wxString& title,
                                           std::function<void(CInitTokenDialog&)> look = {})
{
    // Captures by value because the handler runs later, when the dialog opens, after Initialise
    // has returned.
    return ExpectDialog<CInitTokenDialog>([=](CInitTokenDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), title);
        // look runs before any field is filled, so it sees the dialog as it first appears.
        if (look)
            look(dialog);
        FindControlByName<wxTextCtrl>(&dialog, "label")->SetValue(entries.label);
        // The PUK and PIN fields are looked up conditionally because a dialog may lack them; the
        // biometric test shows a dialog with no PIN field.
        for (const char* name : {"puk", "pukConfirm"})
            if (auto* field = FindControlByName<CSecureTextControl>(&dialog, name))
                field->SetValue(entries.puk);
        for (const char* name : {"pin", "pinConfirm"})
            if (auto* field = FindControlByName<CSecureTextControl>(&dialog, name))
                field->SetValue(entries.pin);
        if (!entries.caFolder.empty())
            FindControlByName<wxTextCtrl>(&dialog, "caDirectory")->ChangeValue(CaFieldText(entries.caFolder));
        // The OK button must be enabled once every field is filled, meaning the entries pass the
        // dialog's checks; returning wxID_OK acts as the press.
        EXPECT_TRUE(FindControl<wxButton>(&dialog, wxID_OK)->IsEnabled());
        return wxID_OK;
    });
}

ExpectDialog<CMessageDialog> Message(const wxString& caption, const wxString& text)
{
    return ExpectDialog<CMessageDialog>([=](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), caption);
        // Streaming the expected text names which message was missing when the check fails.
        EXPECT_TRUE(HasLabel(&box, text)) << text;
        return wxID_OK;
    });
}

class TokenInitialisationTest : public GuiTest {
protected:
    void SetUp() override
    {
        // Both registrations run before every test because TearDown empties the singleton
        // registry.
        RegisterTokenOperationDialogs(CFeatureRegistry::Instance());
        RegisterTokenInitialisation(CFeatureRegistry::Instance());
    }
    void TearDown() override { CFeatureRegistry::Instance().Clear(); }

    CMainWindow* Start()
    {
        EXPECT_TRUE(app->OnInit());
        CMainWindow* window = app->GetMainWindow();
        // Waits until the main window is ready and the list has at least one row, meaning the
        // reader was scanned. The window is returned even on a timeout; the EXPECT records the
        // failure.
        EXPECT_TRUE(RunEventLoopUntil([&] { return window->IsReady() && TokenList(app)->GetItemCount() > 0; }));
        return window;
    }

    bool ShowsRow(const wxString& name, const wxString& status)
    {
        // Polls because the token list is filled asynchronously.
        return RunEventLoopUntil([&] { return HasRow(TokenList(app), name, status); });
    }

    // Chooses "Initialise Token" for the selected row and waits until its worker has ended.
    void ChooseInitialise(CMainWindow* window)
    {
        wxCommandEvent command(wxEVT_MENU, ID_CMD_INITIALISE_TOKEN);
        command.SetEventObject(window);
        // Delivers the menu command straight to the window. Any modal dialog it opens is caught by
        // the surrounding wxTEST_DIALOG.
        window->ProcessWindowEvent(command);
        EXPECT_TRUE(RunEventLoopUntil([&] { return !window->IsWorkerRunning(); }));
        // The second wait lasts until the window is ready and enabled again, so the list the tests
        // then read is current.
        EXPECT_TRUE(RunEventLoopUntil([&] { return window->IsReady() && window->IsEnabled(); }));
    }

    TrevaloUnderTest app;
};

class SimInitialisationTest : public TokenInitialisationTest {
protected:
    void SetUp() override
    {
        TokenInitialisationTest::SetUp();
        // Every simulator test starts with one reader, 'Reader A', into which the tokens are
        // inserted.
        Sim("add-reader 'Reader A'");
    }
    // A blank token shows as "Blank Token" with status "uninitialised". The tests read its file
    // back through kBlankFile.
    static void CreateBlank() { Sim("create DEMO0002 --blank --model 19C404000004000D --insert 'Reader A'"); }
    static void CreateDemo()
    {
        // Known PUK 12345678 and PIN 1234. The wipe test relies on any other PUK being refused.
        Sim("create DEMO0001 --label 'Demo token' --model 19C4040000040000 --puk 12345678 --pin 1234 --insert 'Reader A'");
    }
};

TEST_F(SimInitialisationTest, BlankTokenBecomesOperationalAndTheWindowStaysOpenMeanwhile)
{
    CreateBlank();
    CMainWindow* window = Start();
    ASSERT_TRUE(ShowsRow("Blank Token", "uninitialised"));
    // Runs while the dialog is open: the main window must refuse to close during initialisation.
    const auto closeRefused = [window](CInitTokenDialog&) { EXPECT_FALSE(window->Close()); };
    wxTEST_DIALOG(ChooseInitialise(window),
                  Initialise({"Fresh token", "87654321", "4321", ""}, "Initialise Token", closeRefused),
                  Message("Information", "The token has been initialised."));
    EXPECT_TRUE(ShowsRow("Fresh token", "operational"));
    // pkcs11-tool lists tokens through the module itself, so the new label is confirmed apart from
    // the app.
    const std::string listed = Capture("pkcs11-tool --module " + kSimModule + " -L");
    EXPECT_NE(listed.find("Fresh token"), std::string::npos) << listed;
    // Exit code 0 from a login with 4321 shows that the PIN typed in the dialog was set.
    EXPECT_EQ(RunCommand("pkcs11-tool --module " + kSimModule + " --login --pin 4321 -O >/dev/null 2>&1"), 0);
    CloseAndExit(app);
}

TEST_F(SimInitialisationTest, CancelLeavesTheTokenAlone)
{
    CreateBlank();
    // Snapshot of the token file; byte equality after the cancel shows that nothing was written.
    const std::string before = ReadTextFile(SimTokenFile(kBlankFile));
    CMainWindow* window = Start();
    ASSERT_TRUE(ShowsRow("Blank Token", "uninitialised"));
    // Returns wxID_CANCEL at once, without filling any field.
    const ExpectDialog<CInitTokenDialog> cancel([](CInitTokenDialog&) { return wxID_CANCEL; });
    wxTEST_DIALOG(ChooseInitialise(window), cancel);
    EXPECT_EQ(ReadTextFile(SimTokenFile(kBlankFile)), before);
    CloseAndExit(app);
}

TEST_F(SimInitialisationTest, WrongPukInWipeModeBringsTheDialogBack)
{
    CreateDemo();
    CMainWindow* window = Start();
    ASSERT_TRUE(ShowsRow("Demo token", "operational"));
    // On the second showing, the dialog must carry a "PUK incorrect" label, since 11112222 differs
    // from the 12345678 set at creation.
    const auto secondTry = [](CInitTokenDialog& dialog) { EXPECT_TRUE(HasLabel(&dialog, "PUK incorrect")); };
    wxTEST_DIALOG(ChooseInitialise(window), Initialise({"Wiped", "11112222", "1234", ""}, "Wipe Token"),
                  Initialise({"Wiped", "12345678", "5678", ""}, "Wipe Token", secondTry),
                  Message("Information", "The token has been wiped."));
    EXPECT_TRUE(ShowsRow("Wiped", "operational"));
    // Logging in with 5678 works, so the second attempt's PIN was applied, not the first attempt's
    // 1234.
    EXPECT_EQ(RunCommand("pkcs11-tool --module " + kSimModule + " --login --pin 5678 -O >/dev/null 2>&1"), 0);
    CloseAndExit(app);
}

TEST_F(SimInitialisationTest, LockedJavaCardIsRecycledThenInitialised)
{
    CreateDemo();
    // With both PINs' tries set to 0, the row reads "locked".
    ASSERT_TRUE(EditSimPin(kDemoFile, 2, "triesLeft", "0"));
    ASSERT_TRUE(EditSimPin(kDemoFile, 1, "triesLeft", "0"));
    Sim("javacard reader 'Reader A' --recycles 1/3");
    CMainWindow* window = Start();
    ASSERT_TRUE(ShowsRow("Demo token", "locked"));
    // After the recycle, the dialog opens as for a blank token: an empty label and a PUK
    // confirmation field.
    const auto blankAgain = [](CInitTokenDialog& dialog) {
        EXPECT_EQ(FindControlByName<wxTextCtrl>(&dialog, "label")->GetValue(), "");
        EXPECT_NE(FindControlByName<CSecureTextControl>(&dialog, "pukConfirm"), nullptr);
    };
    // 32 bytes of UTF-8: the whole label, unchanged.
    const wxString label = wxString::FromUTF8("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
                                              "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
                                              "ab");
    // Ten three-byte sequences plus "ab" give 30 + 2 = 32 bytes.
    ASSERT_EQ(label.utf8_str().length(), 32u);
    wxTEST_DIALOG(ChooseInitialise(window), Initialise({label, "24681357", "2468", ""}, "Initialise Token", blankAgain),
                  Message("Information", "The token has been initialised."));
    EXPECT_TRUE(ShowsRow(label, "operational"));
    const std::string listed = Capture("pkcs11-tool --module " + kSimModule + " -L");
    // The match must end right at the newline, so the label comes back with all 32 bytes and
    // nothing trailing.
    EXPECT_NE(listed.find(std::string("token label        : ") + label.utf8_str().data() + "\n"), std::string::npos)
        << listed;
    EXPECT_NE(Capture(std::string(KESTROVA_BIN_DIR) + "/kestrova-sim javacard show").find("2/3"), std::string::npos);
    CloseAndExit(app);
}

TEST_F(SimInitialisationTest, TerminateFailureShowsItsCodeAndStartsNoWorker)
{
    CreateDemo();
    ASSERT_TRUE(EditSimPin(kDemoFile, 2, "triesLeft", "0"));
    ASSERT_TRUE(EditSimPin(kDemoFile, 1, "triesLeft", "0"));
    // The simulator answers the terminate step with this status. The expected message shows it as
    // lowercase hex, 6a82.
    Sim("javacard reader 'Reader A' --terminate-result 0x6A82");
    const std::string before = ReadTextFile(SimTokenFile(kDemoFile));
    CMainWindow* window = Start();
    ASSERT_TRUE(ShowsRow("Demo token", "locked"));
    wxTEST_DIALOG(ChooseInitialise(window),
                  Message("Error", "An error occurred while Terminating the Current Applet (6a82)"));
    // No worker starts, and the unchanged file shows that nothing reached the token.
    EXPECT_FALSE(window->IsWorkerRunning());
    EXPECT_EQ(ReadTextFile(SimTokenFile(kDemoFile)), before);
    CloseAndExit(app);
}

// A CA folder holding only PEM files, as most authorities hand them out, puts them all on the token.
TEST_F(SimInitialisationTest, AFolderOfPemFilesPutsEachCaCertificateOnTheToken)
{
    CreateBlank();
    const std::string folder = TempFolder("pem-ca");
    // Two extensions, .pem and .crt, both holding PEM text; both certificates must appear on the
    // token.
    WriteCaCertificate(folder, "root.pem", "Pem Root CA");
    WriteCaCertificate(folder, "issuing.crt", "Crt Issuing CA");
    CMainWindow* window = Start();
    ASSERT_TRUE(ShowsRow("Blank Token", "uninitialised"));
    wxTEST_DIALOG(ChooseInitialise(window),
                  Initialise({"With PEM CAs", "87654321", "4321", wxString::FromUTF8(folder.c_str())},
                             "Initialise Token"),
                  Message("Information", "The token has been initialised."));
    const std::string objects = Capture(std::string(KESTROVA_BIN_DIR) + "/kestrova-sim objects DEMO0002");
    for (const char* name : {"Pem Root CA", "Crt Issuing CA"})
        EXPECT_NE(objects.find(name), std::string::npos) << name << "\n" << objects;
    CloseAndExit(app);
}

TEST_F(SimInitialisationTest, BadCaFileEndsTheImportAndTheCertificatesBeforeItStay)
{
    CreateBlank();
    const std::string folder = TempFolder("ca");
    // The uppercase .CER extension is accepted. The good file sorts by name before the bad one.
    WriteCaCertificate(folder, "a.CER", "Kept Root CA");
    ASSERT_TRUE(WriteTextFile(folder + "/b.der", "not a certificate"));
    CMainWindow* window = Start();
    ASSERT_TRUE(ShowsRow("Blank Token", "uninitialised"));
    // Initialisation reports an error ending in CKR_FUNCTION_FAILED once the invalid file is
    // reached.
    wxTEST_DIALOG(ChooseInitialise(window),
                  Initialise({"With CAs", "87654321", "4321", wxString::FromUTF8(folder.c_str())}, "Initialise Token"),
                  Message("Error", "Please contact the ORV support department.\nYour Java Card may not be configured "
                                   "correctly\nfor use with Kestrova. (CKR_FUNCTION_FAILED)"));
    const std::string objects = Capture(std::string(KESTROVA_BIN_DIR) + "/kestrova-sim objects DEMO0002");
    // The certificate imported before the failure is still on the token; the import is not rolled
    // back.
    EXPECT_NE(objects.find("Kept Root CA"), std::string::npos) << objects;
    CloseAndExit(app);
}

// The real initialisation dialog, and an enrolment dialog that reports a wrong PUK once.
class RecordingDialogs : public CTokenOperationDialogs {
public:
    // The vector belongs to the test and must outlive this object.
    explicit RecordingDialogs(std::vector<EnrolRequest>* enrolments) : m_enrolments(enrolments) {}
    int ShowEnrol(wxWindow*, const EnrolRequest& request) override
    {
        m_enrolments->push_back(request);
        // The first call returns ID_ENROL_AGAIN, as if the PUK were wrong; later calls cancel,
        // which ends enrolment.
        return m_enrolments->size() == 1 ? ID_ENROL_AGAIN : wxID_CANCEL;
    }

private:
    std::vector<EnrolRequest>* m_enrolments;
};

TEST_F(SimInitialisationTest, BiometricTokenGoesToEnrolmentAndAWrongPukIsNeverSentAgain)
{
    std::vector<EnrolRequest> enrolments;
    // Replaces the dialog factory for this test only; TearDown's Clear resets it.
    CFeatureRegistry::Instance().SetTokenOperationDialogs(
        [&enrolments] { return std::make_unique<RecordingDialogs>(&enrolments); });
    Sim("create BIO00001 --blank --model 20C404000004000D --insert 'Reader A'");
    CMainWindow* window = Start();
    ASSERT_TRUE(ShowsRow("Blank Token", "uninitialised"));
    // The biometric dialog has no PIN field, so the empty pin entry is never typed.
    const auto noPin = [](CInitTokenDialog& dialog) {
        EXPECT_EQ(FindControlByName<CSecureTextControl>(&dialog, "pin"), nullptr);
    };
    // No result message follows the enrolment.
    wxTEST_DIALOG(ChooseInitialise(window), Initialise({"Fingers", "12345678", "", ""}, "Initialise Token", noPin));
    // Exactly two requests. The first carries the PUK from the dialog; the retry after
    // ID_ENROL_AGAIN carries an empty PUK and is neither started by initialisation nor a first
    // time.
    ASSERT_EQ(enrolments.size(), 2u);
    EXPECT_EQ(enrolments[0].puk, "12345678");
    EXPECT_TRUE(enrolments[0].startedByInitialisation);
    EXPECT_TRUE(enrolments[0].userPinNotInitialised);
    EXPECT_EQ(enrolments[1].puk, "");
    EXPECT_FALSE(enrolments[1].startedByInitialisation);
    EXPECT_FALSE(enrolments[1].firstTime);
    CloseAndExit(app);
}

// SoftHSM2 as the token module: its free slot holds a token that is not initialised.
class SoftHsmInitialisationTest : public TokenInitialisationTest {
protected:
    void SetUp() override
    {
        TokenInitialisationTest::SetUp();
        // SoftHSM2 is set up with an existing token, "Existing", plus a free slot that shows as
        // uninitialised.
        ASSERT_TRUE(UseSoftHsmAsTokenModule("Existing"));
    }
    static std::string Tool(const std::string& arguments)
    {
        return Capture(std::string("pkcs11-tool --module ") + kSoftHsmLibrary + " " + arguments);
    }
};

TEST_F(SoftHsmInitialisationTest, InitTokenPadsTheLabelAndWritesTheCaCertificates)
{
    const std::string folder = TempFolder("softhsm-ca");
    WriteCaCertificate(folder, "root.cer", "SoftHSM Test Root");
    CMainWindow* window = Start();
    ASSERT_TRUE(RunEventLoopUntil([&] {
        for (const Row& row : Rows(TokenList(app)))
            if (row.status == "uninitialised")
                return true;
        return false;
    }));
    // Other rows exist here, so the uninitialised one is selected by its status in column 1.
    for (long row = 0; row < TokenList(app)->GetItemCount(); ++row)
        if (TokenList(app)->GetItemText(row, 1) == "uninitialised")
            TokenList(app)->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // Lets the selection event be handled before the command is sent.
    ProcessPendingEvents();
    wxTEST_DIALOG(ChooseInitialise(window),
                  Initialise({"Fresh", "12345678", "4321", wxString::FromUTF8(folder.c_str())}, "Initialise Token"),
                  Message("Information", "The token has been initialised."));
    const std::string tokens = Tool("-L");
    // "Fresh" is shorter than the label field; an exact match up to the newline shows that it
    // reads back with nothing after it.
    EXPECT_NE(tokens.find("token label        : Fresh\n"), std::string::npos) << tokens;
    const std::string certificates = Tool("--token-label Fresh --login --pin 4321 -O --type cert");
    EXPECT_NE(certificates.find("SoftHSM Test Root"), std::string::npos) << certificates;
    // The program identifies a CA certificate by the SHA-1 digest of its DER form.
    const std::string id = Capture("openssl x509 -in '" + folder + "/root.cer' -outform DER | openssl sha1 -r").substr(0, 40);
    const std::string der = folder + "/read-back.der";
    // If no certificate has that ID, no file is written and the subject check below fails.
    Tool("--token-label Fresh --login --pin 4321 --read-object --type cert --id " + id + " -o '" + der + "'");
    EXPECT_NE(Capture("openssl x509 -inform DER -in '" + der + "' -noout -subject").find("CN = SoftHSM Test Root"),
              std::string::npos);
    CloseAndExit(app);
}

}  // namespace
