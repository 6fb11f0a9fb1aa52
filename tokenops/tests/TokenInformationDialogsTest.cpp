// The token information and token objects dialogs on the simulated module, run from the
// main window's commands, checked against pkcs11-tool and openssl.
#include <chrono>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <wx/listctrl.h>
#include <wx/textdlg.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "certs/ViewCertificateDialog.h"
#include "core/CryptokiLibrary.h"
#include "core/TokenSession.h"
#include "shell/EventLoopWait.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MessageDialog.h"
#include "shell/PinEntryDialog.h"
#include "shell/SecureTextControl.h"
#include "shell/tests/AppUnderTest.h"
#include "shell/tests/BusyBoxShown.h"
#include "testing/SoftHsmModule.h"
#include "testing/WindowManager.h"
#include "testing/TimeLimits.h"
#include "tokenops/ShowTokenInfoDialog.h"
#include "tokenops/ShowTokenObjectsDialog.h"
#include "tokenops/TokenObjectRules.h"
#include "tokenops/TokenInformationFeature.h"
#include "shell/tests/HeldStore.h"
#include "tokenops/tests/TokenObjectsTesting.h"

using namespace testing_support;
using namespace app_test;
using namespace token_objects_test;

namespace {

constexpr int kInfoList = 1500;
constexpr int kObjectList = 1306;

wxString Cell(wxDialog& dialog, int listId, long row, int column)
{
    wxListCtrl* list = FindControl<wxListCtrl>(&dialog, listId);
    return row < list->GetItemCount() ? list->GetItemText(row, column) : wxString("(no row)");
}

// The value of the information row with that field.
wxString InfoValue(wxDialog& dialog, const wxString& field)
{
    wxListCtrl* list = FindControl<wxListCtrl>(&dialog, kInfoList);
    for (long row = 0; row < list->GetItemCount(); ++row)
        if (list->GetItemText(row, 0) == field)
            return list->GetItemText(row, 1);
    return "(no row)";
}

std::vector<wxString> ObjectLabels(wxDialog& dialog)
{
    std::vector<wxString> labels;
    wxListCtrl* list = FindControl<wxListCtrl>(&dialog, kObjectList);
    for (long row = 0; row < list->GetItemCount(); ++row)
        labels.push_back(list->GetItemText(row, 1));
    return labels;
}

long RowOf(wxDialog& dialog, const wxString& label)
{
    const std::vector<wxString> labels = ObjectLabels(dialog);
    const auto found = std::find(labels.begin(), labels.end(), label);
    return found == labels.end() ? -1 : found - labels.begin();
}

void Select(wxDialog& dialog, long row)
{
    FindControl<wxListCtrl>(&dialog, kObjectList)->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ProcessPendingEvents();
}

long SelectedRow(wxListCtrl* list)
{
    return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

wxButton* Button(wxDialog& dialog, int id)
{
    return FindControl<wxButton>(&dialog, id);
}

ExpectDialog<CPinEntryDialog> TypePin(const wxString& pin)
{
    return ExpectDialog<CPinEntryDialog>([pin](CPinEntryDialog& dialog) {
        FindControls<CSecureTextControl>(&dialog).at(0)->SetValue(pin);
        return wxID_OK;
    });
}

std::string Home()
{
    return std::getenv("HOME");
}

class TokenInformationTest : public GuiTest {
protected:
    void SetUp() override
    {
        Sim("add-reader 'Reader A'");
        Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'");
        RegisterTokenInformation(CFeatureRegistry::Instance());
    }
    void TearDown() override { CFeatureRegistry::Instance().Clear(); }

    void Start()
    {
        ASSERT_TRUE(app->OnInit());
        ASSERT_TRUE(RunEventLoopUntil([&] { return HasRow(TokenList(app), "Alice", "operational"); }));
        ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetMainWindow()->IsReady(); }));
    }

    // Runs a main-window command whose dialog the check looks at and closes.
    template <class Dialog>
    void RunCommand(int command, std::function<void(Dialog&)> check)
    {
        wxCommandEvent run(wxEVT_MENU, command);
        wxTEST_DIALOG(app->GetMainWindow()->ProcessWindowEvent(run), DriveDialog<Dialog>([&](Dialog& dialog) {
                          check(dialog);
                          dialog.EndModal(wxID_OK);
                      }));
    }

    bool WaitFor(const std::function<bool()>& condition) { return RunEventLoopUntil(condition); }

    // On a desktop, Token Objects opened on two data objects, "First" and "Second": the script
    // runs once the dialog is the active window with the keys on its list and its first row.
    void OnTwoObjects(const std::function<void(CShowTokenObjectsDialog&, wxListCtrl*)>& script)
    {
        WindowManager manager;
        ASSERT_TRUE(manager.IsOk());
        Sim("add-object 0001 --class data --value one --label 'First'");
        Sim("add-object 0001 --class data --value two --label 'Second'");
        Start();
        const DriveDialog<CShowTokenObjectsDialog> objects([&](CShowTokenObjectsDialog& dialog) {
            auto* list = FindControl<wxListCtrl>(&dialog, kObjectList);
            ASSERT_TRUE(Active(dialog));
            ASSERT_TRUE(RunEventLoopUntil([&] { return wxWindow::FindFocus() == list; }));
            EXPECT_EQ(SelectedRow(list), 0);
            script(dialog, list);
            dialog.EndModal(wxID_OK);
        });
        wxCommandEvent run(wxEVT_MENU, ID_CMD_SHOW_TOKEN_OBJECTS);
        wxTEST_DIALOG(app->GetMainWindow()->ProcessWindowEvent(run), objects);
        CloseAndExit(app);
    }

    // The program on SoftHSM2's "Soft Token", its row chosen.
    void StartOnSoftHsmToken()
    {
        ASSERT_TRUE(app->OnInit());
        wxListCtrl* tokens = TokenList(app);
        ASSERT_TRUE(RunEventLoopUntil(
            [&] { return app->GetMainWindow()->IsReady() && HasRow(tokens, "Soft Token", "operational"); }));
        tokens->SetItemState(tokens->FindItem(-1, "Soft Token"), wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        ProcessPendingEvents();
    }

    static void AddCertificate(const std::string& label)
    {
        const std::string der = Home() + "/alice.der";
        ASSERT_EQ(testing_support::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + Home() +
                                              "/key.pem -subj /CN=Alice -days 30 -outform DER -out " + der +
                                              " 2>/dev/null"),
                  0);
        Sim("add-object 0001 --class certificate --file " + der + " --label '" + label + "'");
    }

    TrevaloUnderTest app;
};

TEST_F(TokenInformationTest, InformationFollowsTheTokenOutAndBackIn)
{
    Start();
    RunCommand<CShowTokenInfoDialog>(ID_CMD_SHOW_TOKEN_INFO, [&](CShowTokenInfoDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Token Information (Alice)");
        EXPECT_EQ(InfoValue(dialog, "Token Label"), "Alice");
        EXPECT_EQ(InfoValue(dialog, "Token Serial Number"), "0001");
        EXPECT_EQ(InfoValue(dialog, "PIN Status"), "PIN OK");
        EXPECT_EQ(InfoValue(dialog, "Card Type"), "unknown: the card's ATR cannot be read");
        wxListCtrl* list = FindControl<wxListCtrl>(&dialog, kInfoList);
        EXPECT_GT(list->GetSize().GetHeight(), list->GetItemCount() * 10);

        Sim("remove 'Reader A'");
        EXPECT_TRUE(WaitFor([&] { return Cell(dialog, kInfoList, 0, 0) == "no token"; }));
        EXPECT_EQ(dialog.GetTitle(), "Token Information (no token present)");
        Sim("insert 0001 'Reader A'");
        EXPECT_TRUE(WaitFor([&] { return InfoValue(dialog, "Token Label") == "Alice"; }));

        // A locked PIN leaves the token there: its information says so.
        ASSERT_TRUE(EditSimPin("30303031", 2, "triesLeft", "0"));
        app->GetTokenMonitor()->RefreshSlot(0);
        EXPECT_TRUE(WaitFor([&] { return InfoValue(dialog, "PIN Status") == "LOCKED"; }));
        EXPECT_EQ(dialog.GetTitle(), "Token Information (Alice)");
    });
    CloseAndExit(app);
}

// SoftHSM2 counts no memory: the information says so rather than showing its "unavailable".
TEST_F(TokenInformationTest, MemoryThatSoftHsmDoesNotCountIsNotAvailable)
{
    if (!UseSoftHsmAsTokenModule("Soft Token"))
        GTEST_SKIP() << "SoftHSM2 is not installed";
    ASSERT_NO_FATAL_FAILURE(StartOnSoftHsmToken());
    RunCommand<CShowTokenInfoDialog>(ID_CMD_SHOW_TOKEN_INFO, [&](CShowTokenInfoDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Token Information (Soft Token)");
        for (const char* field : {"Public Memory", "Private Memory"})
            EXPECT_EQ(InfoValue(dialog, field), "Total not available / Free not available / Used not available")
                << field;
    });
    CloseAndExit(app);
}

// A token that another process deleted from SoftHSM2 stays in its slot for this process, but
// cannot be read: the row says "present", and the two dialogs say the same, not "no token".
TEST_F(TokenInformationTest, ATokenThatCannotBeReadIsSaidAsTheRowSaysIt)
{
    if (!UseSoftHsmAsTokenModule("Soft Token"))
        GTEST_SKIP() << "SoftHSM2 is not installed";
    ASSERT_NO_FATAL_FAILURE(StartOnSoftHsmToken());
    wxListCtrl* tokens = TokenList(app);
    const CK_SLOT_ID slot = app->GetMainWindow()->GetSelectedSlot();
    const wxString unreadable = "The token in this slot cannot be read.";
    RunCommand<CShowTokenObjectsDialog>(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CShowTokenObjectsDialog& dialog) {
        ASSERT_EQ(testing_support::RunCommand("softhsm2-util --delete-token --token 'Soft Token' >/dev/null"), 0);
        app->GetTokenMonitor()->RefreshSlot(slot);
        EXPECT_TRUE(WaitFor([&] { return Cell(dialog, kObjectList, 0, 1).StartsWith(unreadable); }))
            << Cell(dialog, kObjectList, 0, 1);
        EXPECT_EQ(dialog.GetTitle(), "PKCS #11 Objects (token cannot be read)");
    });
    EXPECT_EQ(app->GetTokenMonitor()->GetTokenInfo(slot)->state, TOKEN_STATE_PRESENT);
    EXPECT_EQ(tokens->GetItemText(tokens->FindItem(-1, static_cast<wxUIntPtr>(slot)), 1), "present");
    RunCommand<CShowTokenInfoDialog>(ID_CMD_SHOW_TOKEN_INFO, [&](CShowTokenInfoDialog& dialog) {
        EXPECT_TRUE(WaitFor([&] { return Cell(dialog, kInfoList, 0, 1).StartsWith(unreadable); }))
            << Cell(dialog, kInfoList, 0, 1);
        EXPECT_EQ(dialog.GetTitle(), "Token Information (token cannot be read)");
    });
    CloseAndExit(app);
}

// The information dialog asks the card for its items while another process holds the store that
// the card's answers come from: the dialog waits behind its busy box with the event loop running
// (a timer ticks and lets go of the store), then shows what the card said.
TEST_F(TokenInformationTest, TheCardIsAskedWithTheWindowAnsweringWhileAnotherProcessHoldsTheStore)
{
    Sim("add-reader 'Reader J'");
    Sim("create 4A43 --label Jay --model 19C4040000040000 --pin 1234 --puk 12345678 --insert 'Reader J'");
    Sim("javacard reader 'Reader J' --recycles 1/3");
    Start();
    wxListCtrl* tokens = TokenList(app);
    ASSERT_TRUE(RunEventLoopUntil([&] { return HasRow(tokens, "Jay", "operational"); }));
    tokens->SetItemState(tokens->FindItem(-1, "Jay"), wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    ProcessPendingEvents();
    HeldStore held;
    ASSERT_TRUE(held.Hold("tokens/34413433.token"));
    RunCommand<CShowTokenInfoDialog>(ID_CMD_SHOW_TOKEN_INFO, [&](CShowTokenInfoDialog& dialog) {
        EXPECT_EQ(InfoValue(dialog, "Token Label"), "Jay");
        EXPECT_EQ(InfoValue(dialog, "Recycle Count"), "Used 1 / Maximum 3");
    });
    EXPECT_TRUE(held.BoxShownWhileHeld());
    EXPECT_TRUE(held.ReleasedByTheTimer());
    CloseAndExit(app);
}

TEST_F(TokenInformationTest, PrivateObjectsAfterAWrongPinThenTheRightOne)
{
    Sim("add-object 0001 --class data --value public --label 'Public data'");
    Sim("add-object 0001 --class data --value secret --label 'Private data' --private --pin 1234");
    Start();
    RunCommand<CShowTokenObjectsDialog>(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CShowTokenObjectsDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "PKCS #11 Objects (Alice)");
        EXPECT_EQ(ObjectLabels(dialog), (std::vector<wxString> {"Public data"}));
        // Cancelled: nothing is said and nothing changes.
        wxTEST_DIALOG(Click(Button(dialog, 1301)), ExpectDialog<CPinEntryDialog>([](CPinEntryDialog&) {
                          return wxID_CANCEL;
                      }));
        EXPECT_TRUE(Button(dialog, 1301)->IsEnabled());
        wxTEST_DIALOG(Click(Button(dialog, 1301)), TypePin("9999"), TypePin("1234"));
        EXPECT_EQ(ObjectLabels(dialog), (std::vector<wxString> {"Public data", "Private data"}));
        EXPECT_EQ(Cell(dialog, kObjectList, 1, 2), "Yes");
        EXPECT_FALSE(Button(dialog, 1301)->IsEnabled());
    });
    CloseAndExit(app);
}

// A login the token refuses without counting a try, or answers with a locked PIN, is not tried
// again: on a PIN pad (whose own notice said the PIN was wrong) nothing more is said; a locked
// PIN is reported and Show Private is disabled.
TEST_F(TokenInformationTest, ALoginTheTokenRefusesEndsTheLoop)
{
    Sim("add-reader 'Pad' --pin-pad");
    Sim("add-object 0001 --class data --value public --label 'Public data'");
    Start();
    const auto locked = ExpectDialog<CMessageDialog>([](CMessageDialog& box) {
        EXPECT_EQ(box.GetTitle(), "Error");
        const std::vector<wxString> labels = Labels(&box);
        EXPECT_NE(std::find(labels.begin(), labels.end(), "PIN locked: unlock it with Unlock PIN in the Token menu (CKR_PIN_LOCKED)"), labels.end());
        return wxID_OK;
    });
    struct Case {
        const char* what;
        const char* reader;
        const char* answer;
        std::function<void(CShowTokenObjectsDialog&)> showPrivate;
        bool showPrivateStaysEnabled;
    };
    const Case cases[] = {
        {"PIN pad, wrong PIN not counted", "Pad", "0xA0", [](auto& d) { Click(Button(d, 1301)); }, true},
        {"PIN pad, PIN locked", "Pad", "0xA4",
         [&](auto& d) { wxTEST_DIALOG(Click(Button(d, 1301)), locked); }, false},
        {"typed PIN, PIN locked", "Reader A", "0xA4",
         [&](auto& d) { wxTEST_DIALOG(Click(Button(d, 1301)), TypePin("1234"), locked); }, false},
    };
    std::string reader = "Reader A";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (reader != c.reader) {
            Sim("remove '" + reader + "'");
            ASSERT_TRUE(WaitFor([&] { return !HasRow(TokenList(app), "Alice", "operational"); }));
            reader = c.reader;
            Sim("insert 0001 '" + reader + "'");
            ASSERT_TRUE(WaitFor([&] { return HasRow(TokenList(app), "Alice", "operational"); }));
        }
        Sim(std::string("fail 0001 C_Login ") + c.answer);
        RunCommand<CShowTokenObjectsDialog>(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CShowTokenObjectsDialog& dialog) {
            c.showPrivate(dialog);
            EXPECT_EQ(ObjectLabels(dialog), (std::vector<wxString> {"Public data"}));
            EXPECT_EQ(Button(dialog, 1301)->IsEnabled(), c.showPrivateStaysEnabled);
        });
        Sim("fail 0001 C_Login 0");
    }
    CloseAndExit(app);
}

ExpectDialog<wxFileDialog> CancelSave(const wxString& caption, const wxString& wildcard)
{
    return ExpectDialog<wxFileDialog>([caption, wildcard](wxFileDialog& chooser) {
        EXPECT_EQ(chooser.GetMessage(), caption);
        EXPECT_EQ(chooser.GetWildcard(), wildcard);
        EXPECT_TRUE(chooser.HasFlag(wxFD_SAVE) && chooser.HasFlag(wxFD_OVERWRITE_PROMPT));
        return wxID_CANCEL;
    });
}

TEST_F(TokenInformationTest, CertificatesAreViewedAndSavedAsPemDataAsItIs)
{
    AddCertificate("Alice cert");
    Sim("add-object 0001 --class data --value 'raw bytes' --label 'Raw data'");
    Start();
    RunCommand<CShowTokenObjectsDialog>(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CShowTokenObjectsDialog& dialog) {
        Select(dialog, RowOf(dialog, "Alice cert"));
        EXPECT_TRUE(Button(dialog, 1303)->IsEnabled());
        wxTEST_DIALOG(Click(Button(dialog, 1302)), CancelSave("Save Certificate", "PEM Certificate Files (*.pem)|*.pem|All Files (*)|*"));
        wxTEST_DIALOG(Click(Button(dialog, 1303)), ExpectDialog<CViewCertificateDialog>([](CViewCertificateDialog&) {
                          return wxID_OK;
                      }));
        Select(dialog, RowOf(dialog, "Raw data"));
        EXPECT_FALSE(Button(dialog, 1303)->IsEnabled());
        wxTEST_DIALOG(Click(Button(dialog, 1302)), CancelSave("Save Object", "Text Files (*.txt)|*.txt|All Files (*)|*"));
    });
    CloseAndExit(app);

    // The PEM file, back through openssl, is the certificate that pkcs11-tool reads.
    const std::string token = Home() + "/token.der";
    ASSERT_EQ(testing_support::RunCommand("pkcs11-tool --module " + SimModulePath() +
                                          " --read-object --type cert --label 'Alice cert' -o " + token +
                                          " >/dev/null 2>&1"),
              0);
    const std::string der = ReadTextFile(token);
    const std::string pem = Home() + "/saved \xC3\xA9.cer";
    ASSERT_EQ(SaveObjectValue(wxString::FromUTF8(pem), CByteBuffer(der.data(), der.size()), true, false).result,
              SaveResult::Saved);
    ASSERT_EQ(testing_support::RunCommand("openssl x509 -in '" + pem + "' -outform DER -out " + Home() + "/pem.der"), 0);
    EXPECT_EQ(ReadTextFile(Home() + "/pem.der"), der);
    EXPECT_EQ(ReadTextFile(pem).rfind("-----BEGIN CERTIFICATE-----\r\n", 0), 0u);
}

ExpectDialog<wxFileDialog> SaveTo(const std::string& path)
{
    return ExpectDialog<wxFileDialog>([path](wxFileDialog& chooser) {
        chooser.SetPath(wxString::FromUTF8(path));
        // The toolkit's chooser takes its folder in over the event loop.
        EXPECT_TRUE(RunEventLoopUntil([&] { return chooser.GetPath() == wxString::FromUTF8(path); }));
        return wxID_OK;
    });
}

unsigned FileMode(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

// A private object's value is for its owner's eyes only, whatever the umask, also when it
// replaces a file that others could read; a public one is saved as any file.
TEST_F(TokenInformationTest, PrivateValuesAreSavedToFilesOnlyTheOwnerReads)
{
    Sim("add-object 0001 --class data --value public --label 'Public data'");
    Sim("add-object 0001 --class data --value secret --label 'Private data' --private --pin 1234");
    const std::string privatePath = Home() + "/private.der";
    const std::string publicPath = Home() + "/public.der";
    ASSERT_TRUE(WriteTextFile(privatePath, "old"));
    ASSERT_EQ(chmod(privatePath.c_str(), 0644), 0);
    const mode_t umaskBefore = umask(022);
    Start();
    RunCommand<CShowTokenObjectsDialog>(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CShowTokenObjectsDialog& dialog) {
        wxTEST_DIALOG(Click(Button(dialog, 1301)), TypePin("1234"));
        Select(dialog, RowOf(dialog, "Private data"));
        wxTEST_DIALOG(Click(Button(dialog, 1302)), SaveTo(privatePath));
        Select(dialog, RowOf(dialog, "Public data"));
        wxTEST_DIALOG(Click(Button(dialog, 1302)), SaveTo(publicPath));
    });
    CloseAndExit(app);
    umask(umaskBefore);
    EXPECT_EQ(ReadTextFile(privatePath), "secret");
    EXPECT_EQ(FileMode(privatePath), 0600u);
    EXPECT_EQ(ReadTextFile(publicPath), "public");
    EXPECT_EQ(FileMode(publicPath), 0644u);

    const std::string certificatePath = Home() + "/private.cer";
    const std::string der = "\x30\x03\x02\x01\x01";
    ASSERT_EQ(SaveObjectValue(wxString::FromUTF8(certificatePath), CByteBuffer(der.data(), der.size()), true, true)
                  .result,
              SaveResult::Saved);
    EXPECT_EQ(FileMode(certificatePath), 0600u);
}

// A save that is refused says why on the screen, the file and the reason together: a private
// value is never handed to another user through his file, nor a file with a second name parted
// from it. Neither file changes.
TEST_F(TokenInformationTest, ARefusedSaveShowsItsReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the test's file to another user";
    Sim("add-object 0001 --class data --value secret --label 'Private data' --private --pin 1234");
    Sim("add-object 0001 --class data --value public --label 'Public data'");
    const std::string others = Home() + "/another user's.der";
    const std::string named = Home() + "/two names.der";
    ASSERT_TRUE(WriteTextFile(others, "his"));
    ASSERT_EQ(chown(others.c_str(), 54321, 54321), 0);
    ASSERT_EQ(chmod(others.c_str(), 0666), 0);
    ASSERT_TRUE(WriteTextFile(named, "mine"));
    ASSERT_EQ(link(named.c_str(), (Home() + "/second name").c_str()), 0);
    const struct {
        const char* object;
        std::string path;
        platform::SaveRefusal refusal;
    } cases[] = {
        {"Private data", others, platform::SaveRefusal::PrivateForAnotherUser},
        {"Public data", named, platform::SaveRefusal::HardLinked},
    };
    Start();
    RunCommand<CShowTokenObjectsDialog>(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CShowTokenObjectsDialog& dialog) {
        wxTEST_DIALOG(Click(Button(dialog, 1301)), TypePin("1234"));
        for (const auto& item : cases) {
            SCOPED_TRACE(item.object);
            Select(dialog, RowOf(dialog, item.object));
            const wxString path = wxString::FromUTF8(item.path);
            wxTEST_DIALOG(Click(Button(dialog, 1302)), SaveTo(item.path),
                          DriveDialog<CMessageDialog>([&](CMessageDialog& box) {
                              const wxString text = UnwrappedText(*FindControls<wxStaticText>(&box).front());
                              EXPECT_TRUE(ShowsAsWrapped(text, "Failed to open " + path + " for writing: " +
                                                                   platform::SaveRefusalText(item.refusal)))
                                  << text;
                              box.EndModal(wxID_OK);
                          }));
        }
    });
    CloseAndExit(app);
    EXPECT_EQ(ReadTextFile(others), "his");
    EXPECT_EQ(ReadTextFile(named), "mine");
}

TEST_F(TokenInformationTest, ANewLabelInUtf8IsWhatPkcs11ToolSees)
{
    Sim("add-object 0001 --class data --value v --label 'Old label'");
    Start();
    const wxString label = wxString::FromUTF8("Neu \xC3\xA9tiquette \xE2\x82\xAC");
    RunCommand<CShowTokenObjectsDialog>(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CShowTokenObjectsDialog& dialog) {
        Select(dialog, 0);
        wxTEST_DIALOG(Click(Button(dialog, 1304)), ExpectDialog<wxTextEntryDialog>([&](wxTextEntryDialog& entry) {
                          EXPECT_EQ(entry.GetValue(), "Old label");
                          entry.SetValue(label);
                          return wxID_OK;
                      }),
                      TypePin("1234"));
        EXPECT_EQ(ObjectLabels(dialog), (std::vector<wxString> {label}));
    });
    CloseAndExit(app);
    EXPECT_EQ(ToolLabels(SimModulePath()), (std::multiset<std::string> {label.utf8_string()}));
}

// On a desktop, where a window manager gives the keyboard to each box that comes up (the label's,
// the PIN's, the busy box of the write) and back to the dialog when it goes: after the write the
// keys reach the dialog, and Escape closes it as it did before.
TEST_F(TokenInformationTest, KeysReachTheObjectsAfterTheLabelIsWritten)
{
    WindowManager manager;
    ASSERT_TRUE(manager.IsOk());
    Sim("add-object 0001 --class data --value v --label 'Old label'");
    Start();
    const DriveDialog<CShowTokenObjectsDialog> objects([&](CShowTokenObjectsDialog& dialog) {
        ASSERT_TRUE(Active(dialog));
        ASSERT_TRUE(RunEventLoopUntil([&] { return KeysReach(dialog); }));
        Select(dialog, 0);
        wxButton* edit = Button(dialog, 1304);
        edit->SetFocus();
        ASSERT_TRUE(RunEventLoopUntil([&] { return wxWindow::FindFocus() == edit; }));
        const DriveDialog<wxTextEntryDialog> label([](wxTextEntryDialog& entry) {
            entry.SetValue("New label");
            entry.EndModal(wxID_OK);
        });
        const DriveDialog<CPinEntryDialog> pin([](CPinEntryDialog& prompt) {
            FindControls<CSecureTextControl>(&prompt).at(0)->SetValue("1234");
            prompt.EndModal(wxID_OK);
        });
        wxTEST_DIALOG(Click(edit), label, pin);
        EXPECT_EQ(ObjectLabels(dialog), (std::vector<wxString> {"New label"}));
        EXPECT_TRUE(RunEventLoopUntil([&] { return KeysReach(dialog); })) << "the keys reach nothing";
        wxUIActionSimulator().Char(WXK_ESCAPE);
        EXPECT_TRUE(RunEventLoopUntil([&] { return !dialog.IsModal(); }));
    });
    wxCommandEvent run(wxEVT_MENU, ID_CMD_SHOW_TOKEN_OBJECTS);
    wxTEST_DIALOG(app->GetMainWindow()->ProcessWindowEvent(run), objects);
    CloseAndExit(app);
}

// On a desktop, after a label typed and a PIN typed, each with Return: once the label is written
// the keys are back on the list, as after every write, and Down moves its selection. They were
// left on "Save Object", where Down did nothing and Return would have saved the object.
TEST_F(TokenInformationTest, TheListHasTheKeysAgainAfterTheLabelIsWritten)
{
    OnTwoObjects([](CShowTokenObjectsDialog& dialog, wxListCtrl* list) {
        wxButton* edit = Button(dialog, 1304);
        edit->SetFocus();
        ASSERT_TRUE(RunEventLoopUntil([&] { return wxWindow::FindFocus() == edit; }));
        const DriveDialog<wxTextEntryDialog> label([](wxTextEntryDialog& entry) {
            Keyboard keys(FindControls<wxTextCtrl>(&entry).at(0));
            keys.Press('a', wxMOD_CONTROL);
            keys.Type("New label");
            keys.Press(WXK_RETURN);
        });
        const DriveDialog<CPinEntryDialog> pin([](CPinEntryDialog& prompt) {
            Keyboard keys(FindControls<CSecureTextControl>(&prompt).at(0));
            keys.Type("1234");
            keys.Press(WXK_RETURN);
        });
        wxTEST_DIALOG(Click(edit), label, pin);
        ASSERT_EQ(ObjectLabels(dialog), (std::vector<wxString> {"New label", "Second"}));
        ASSERT_TRUE(RunEventLoopUntil([&] { return KeysReach(dialog); })) << "the keys reach nothing";
        wxUIActionSimulator().Char(WXK_DOWN);
        EXPECT_TRUE(RunEventLoopUntil([&] { return SelectedRow(list) == 1; }))
            << "the keys are on " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetLabel() : "nothing");
    });
}

// On a desktop the objects list takes the keys on its first row: Down then goes to the second,
// Up back to the first.
TEST_F(TokenInformationTest, TheObjectsListTakesTheKeysOnItsFirstRow)
{
    OnTwoObjects([](CShowTokenObjectsDialog&, wxListCtrl* list) {
        Keyboard keys(list);
        keys.Press(WXK_DOWN);
        EXPECT_EQ(SelectedRow(list), 1);
        keys.Press(WXK_UP);
        EXPECT_EQ(SelectedRow(list), 0);
    });
}

// The token goes while the label box is open: the objects and the session the edit works on stay
// until the edit has ended, and only then does the dialog show that the token has gone.
TEST_F(TokenInformationTest, ATokenThatGoesDuringTheLabelEditIsShownOnceTheEditHasEnded)
{
    Sim("add-object 0001 --class data --value v --label 'Old label'");
    Start();
    RunCommand<CShowTokenObjectsDialog>(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CShowTokenObjectsDialog& dialog) {
        Select(dialog, 0);
        wxTEST_DIALOG(Click(Button(dialog, 1304)), ExpectDialog<wxTextEntryDialog>([&](wxTextEntryDialog&) {
                          Sim("remove 'Reader A'");
                          EXPECT_TRUE(WaitFor([&] { return HasRow(TokenList(app), "Reader A", "absent"); }));
                          ProcessPendingEvents();
                          EXPECT_EQ(ObjectLabels(dialog), (std::vector<wxString> {"Old label"}));
                          return wxID_CANCEL;
                      }));
        EXPECT_TRUE(Cell(dialog, kObjectList, 0, 1).StartsWith("No token present"));
    });
    CloseAndExit(app);
}

TEST_F(TokenInformationTest, ATokenThatGoesDuringTheSearchIsListedWhenItReturns)
{
    Sim("add-object 0001 --class data --value v --label 'Kept'");
    Start();
    RunCommand<CShowTokenObjectsDialog>(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CShowTokenObjectsDialog& dialog) {
        Sim("remove 'Reader A'");
        EXPECT_TRUE(WaitFor([&] { return Cell(dialog, kObjectList, 0, 1).StartsWith("No token present"); }));
        // The token leaves again and comes back while the search's busy box is shown: the search
        // runs on a session that the token took with it, as in a burst of removals and insertions.
        // The box before it stands for the session's opening.
        std::optional<BusyBoxShown> blip;
        const BusyBoxShown opening([&blip] {
            blip.emplace([] {
                Sim("remove 'Reader A'");
                Sim("insert 0001 'Reader A'");
            });
        });
        Sim("insert 0001 'Reader A'");
        bool listed = false;
        wxTEST_DIALOG(listed = WaitFor([&] { return ObjectLabels(dialog) == std::vector<wxString> {"Kept"}; }),
                      ExpectDialog<CMessageDialog>([](CMessageDialog& box) {
                          EXPECT_EQ(Labels(&box).at(0).BeforeFirst('\n'), "Failed to enumerate public objects");
                          return wxID_OK;
                      }));
        EXPECT_TRUE(blip && blip->Done());
        EXPECT_TRUE(listed);
        EXPECT_EQ(dialog.GetTitle(), "PKCS #11 Objects (Alice)");
        EXPECT_TRUE(Button(dialog, 1301)->IsEnabled());
    });
    CloseAndExit(app);
}

// Another process holds the store while the dialog opens its session on a token whose file has
// changed, so the module must read it again under the store's lock: the dialog waits behind its
// busy box with the event loop running (a timer ticks, and lets go of the store), and lists the
// token's objects once the store is free.
TEST_F(TokenInformationTest, TheDialogWaitsForAStoreAnotherProcessHoldsWithTheWindowAnswering)
{
    Sim("add-object 0001 --class data --value v --label 'Public data'");
    Start();
    HeldStore held;
    ASSERT_TRUE(held.Hold());
    RunCommand<CShowTokenObjectsDialog>(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CShowTokenObjectsDialog& dialog) {
        EXPECT_EQ(ObjectLabels(dialog), (std::vector<wxString> {"Public data"}));
        EXPECT_TRUE(Button(dialog, 1301)->IsEnabled());
    });
    EXPECT_TRUE(held.BoxShownWhileHeld());
    EXPECT_TRUE(held.ReleasedByTheTimer());
    CloseAndExit(app);
}

// The dialog's session ends as it closes, with no wait to run one in: a store another process holds
// leaves the window answering, and the token is logged out once the store is free.
TEST_F(TokenInformationTest, ClosingTheDialogLeavesTheWindowAnsweringWhileAnotherProcessHoldsTheStore)
{
    Sim("add-object 0001 --class data --value secret --label 'Private data' --private --pin 1234");
    Start();
    HeldStore held;
    RunCommand<CShowTokenObjectsDialog>(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CShowTokenObjectsDialog& dialog) {
        wxTEST_DIALOG(Click(Button(dialog, 1301)), TypePin("1234"));
        ASSERT_EQ(ObjectLabels(dialog), (std::vector<wxString> {"Private data"}));
        ASSERT_TRUE(held.Hold("readers"));
    });
    held.StartTicking();
    EXPECT_TRUE(WaitFor([&] { return held.Ticks() >= 5 && !ModuleCallsStillRunning(); }));
    EXPECT_TRUE(held.ReleasedByTheTimer());
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    const CTokenSession session(functions, app->GetMainWindow()->GetSelectedSlot());
    CK_SESSION_INFO info {};
    ASSERT_EQ(functions->C_GetSessionInfo(session.GetHandle(), &info), CKR_OK);
    EXPECT_EQ(info.state, static_cast<CK_STATE>(CKS_RO_PUBLIC_SESSION));
    CloseAndExit(app);
}

TEST_F(TokenInformationTest, ObjectsGoWithTheTokenAndComeBackWithIt)
{
    Sim("add-object 0001 --class data --value v --label 'Kept'");
    Start();
    RunCommand<CShowTokenObjectsDialog>(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CShowTokenObjectsDialog& dialog) {
        dialog.SetSize(800, 420);
        Sim("remove 'Reader A'");
        EXPECT_TRUE(WaitFor([&] { return Cell(dialog, kObjectList, 0, 1).StartsWith("No token present"); }));
        EXPECT_EQ(dialog.GetTitle(), "PKCS #11 Objects (no token present)");
        EXPECT_FALSE(Button(dialog, 1301)->IsEnabled());
        Sim("insert 0001 'Reader A'");
        EXPECT_TRUE(WaitFor([&] { return ObjectLabels(dialog) == std::vector<wxString> {"Kept"}; }));
        EXPECT_TRUE(Button(dialog, 1301)->IsEnabled());
    });
    // The size the user left it at comes back.
    RunCommand<CShowTokenObjectsDialog>(ID_CMD_SHOW_TOKEN_OBJECTS, [&](CShowTokenObjectsDialog& dialog) {
        EXPECT_EQ(dialog.GetSize(), wxSize(800, 420));
    });
    CloseAndExit(app);
}

}  // namespace
