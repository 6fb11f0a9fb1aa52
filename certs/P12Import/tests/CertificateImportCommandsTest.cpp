/*
 * Drives the certificate import, digital ID import and cache cleaning commands through the real
 * main window, once against SoftHSM2 and once against the simulated module, answering each modal
 * dialog in turn with wxTEST_DIALOG. Each test builds keys and certificates with the test PKI and
 * runs a menu command through Command, which waits until the worker ends and the window is enabled
 * again. It then checks the message box text and the objects that pkcs11-tool lists on the token.
 * File choosers of workers are answered through the dialog dispatcher.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "certs/P12Import/CertificateImportFeatures.h"
#include "certs/P12Import/ImportP12Dialog.h"
#include "certs/P12Import/tests/CraftedPkcs12.h"
#include "certs/tests/TestPki.h"
#include "core/ByteBuffer.h"
#include "core/CryptokiLibrary.h"
#include "core/ThreadEvent.h"
#include "core/TokenAttribute.h"
#include "core/RegistryHelpers.h"
#include "core/TokenObjectReading.h"
#include "shell/DialogDispatcher.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MessageDialog.h"
#include "shell/PinEntryDialog.h"
#include "shell/SecureTextControl.h"
#include "shell/tests/AppUnderTest.h"
#include "certs/ImportFile.h"
#include "testing/IrregularFiles.h"
#include "testing/SoftHsmModule.h"

namespace {

using namespace app_test;

// SOFTHSM uses a SoftHSM2 token; SIMULATED builds one with Sim commands and is the only module
// whose token these tests remove.
enum class Module { SOFTHSM, SIMULATED };

// Extensions for the digital ID certificates; kCa marks the issuer as a certificate authority that
// signs certificates and CRLs.
const std::vector<std::string> kEndEntity = {"keyUsage=critical,digitalSignature,keyEncipherment",
                                             "basicConstraints=CA:FALSE"};
const std::vector<std::string> kCa = {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"};

// What a message box showed, filled by Message or Answer and checked after the command returns.
struct Shown {
    wxString caption;
    wxString text;
    int offered = wxID_NONE;  // the button Return presses
};

// Answers the PIN prompt by typing the PIN into its first secure field and pressing OK.
ExpectDialog<CPinEntryDialog> TypePin(const wxString& pin)
{
    return ExpectDialog<CPinEntryDialog>([pin](CPinEntryDialog& dialog) {
        FindControls<CSecureTextControl>(&dialog).at(0)->SetValue(pin);
        return wxID_OK;
    });
}

// Records the caption and first label; offered falls back to wxID_NONE through the aggregate
// assignment, since only Answer reads it.
ExpectDialog<CMessageDialog> Message(Shown& shown)
{
    return ExpectDialog<CMessageDialog>([&shown](CMessageDialog& box) {
        shown = {box.GetTitle(), Labels(&box).at(0)};
        return wxID_OK;
    });
}

// The entries a user makes in the digital ID dialog: by default the CA certificates are imported
// and the label is not chosen.
struct DigitalIdChoice {
    // Most choices name only the file and its password.
    DigitalIdChoice(std::string file, wxString secret, bool withCa = true, bool ownLabel = false,
                    wxString ownLabelText = wxString())
        : path(std::move(file)), password(std::move(secret)), importCa(withCa), customLabel(ownLabel),
          label(std::move(ownLabelText))
    {
    }

    std::string path;
    wxString password;
    bool importCa;
    bool customLabel;
    wxString label;
};

// Fills every entry of the dialog from the choice, the label even when it is not used, and presses
// OK.
ExpectDialog<CImportP12Dialog> ChooseDigitalId(const DigitalIdChoice& choice)
{
    return ExpectDialog<CImportP12Dialog>([choice](CImportP12Dialog& dialog) {
        FindControl<wxTextCtrl>(&dialog, CImportP12Dialog::ID_FILE_NAME)->SetValue(wxString::FromUTF8(choice.path));
        FindControl<CSecureTextControl>(&dialog, CImportP12Dialog::ID_PASSWORD)->SetValue(choice.password);
        FindControl<wxCheckBox>(&dialog, CImportP12Dialog::ID_IMPORT_CA)->SetValue(choice.importCa);
        FindControl<wxCheckBox>(&dialog, CImportP12Dialog::ID_CUSTOM_LABEL)->SetValue(choice.customLabel);
        FindControl<wxTextCtrl>(&dialog, CImportP12Dialog::ID_LABEL)->SetValue(choice.label);
        return wxID_OK;
    });
}

// Trevalo with the certificate commands, on a token "Alice" (user PIN 1234) of SoftHSM2 or
// of the simulated module.
class CertificateImportCommandsTest : public GuiTest, public testing::WithParamInterface<Module> {
protected:
    // The token must exist and the features be registered before OnInit, and the window must be
    // ready before a row is selected.
    void SetUp() override
    {
        if (GetParam() == Module::SOFTHSM) {
            ASSERT_TRUE(UseSoftHsmAsTokenModule("Alice"));
            // Objects runs pkcs11-tool with this same module, so it sees what the program wrote.
            m_module = std::string(std::getenv("HOME")) + "/softhsm/lib/libquilmora.so";
        } else {
            Sim("add-reader 'Reader A'");
            Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'");
            m_module = std::string(KESTROVA_BIN_DIR) + "/libquilmora.so";
        }
        // Clearing first leaves only the certificate import features registered, whatever an
        // earlier test left.
        CFeatureRegistry::Instance().Clear();
        RegisterCertificateImport(CFeatureRegistry::Instance());
        ASSERT_TRUE(app->OnInit());
        ASSERT_TRUE(RunEventLoopUntil([&] { return HasRow(TokenList(app), "Alice", "operational"); }));
        ASSERT_TRUE(RunEventLoopUntil([&] { return app->GetMainWindow()->IsReady(); }));
        SelectRow("Alice");
        // The CA that issues every digital ID in these tests.
        pki.Key("ca", "rsa:2048");
        pki.Certificate("ca", "ca", {"/CN=Example CA", kCa, "", 0});
    }

    void TearDown() override
    {
        CloseAndExit(app);
        CFeatureRegistry::Instance().Clear();
        // The next test of this process starts with the simulated store as this one did.
        if (GetParam() == Module::SIMULATED)
            Sim("clear");
    }

    // The user picks the token's row (SoftHSM2 shows a free slot beside it).
    void SelectRow(const wxString& name)
    {
        wxListCtrl* list = TokenList(app);
        const std::vector<Row> rows = Rows(list);
        for (size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].name == name)
                list->SetItemState(static_cast<long>(row), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
        // Events are processed so that the window takes the selection before the next command.
        ProcessPendingEvents();
    }

    // Runs the command as the menu does and waits until the window is given back.
    void Command(int id)
    {
        CMainWindow* window = app->GetMainWindow();
        // A menu event sent straight to the handler runs the same code as choosing the menu item.
        wxCommandEvent menu(wxEVT_MENU, id);
        window->GetEventHandler()->ProcessEvent(menu);
        // Waiting for both the ready state and the end of the worker means every message box of
        // the command has been answered by then.
        EXPECT_TRUE(RunEventLoopUntil([&] { return window->IsReady() && !window->IsWorkerRunning(); }));
        EXPECT_TRUE(window->IsEnabled());
    }

    // The file chooser of a worker answers with this path (the native chooser cannot be
    // answered with a path without being shown).
    void AnswerFileRequestsWith(const std::string& path)
    {
        // The worker's file request arrives as a thread message; its result and path are filled in
        // and the worker is released with SignalDone. An empty path answers as Cancel.
        app->GetDialogDispatcher()->Bind(EVT_THREAD_MESSAGE, [path](CThreadEvent& event) {
            auto* request = static_cast<DialogRequest*>(event.GetPayload());
            request->result = path.empty() ? wxID_CANCEL : wxID_OK;
            if (!path.empty())
                *static_cast<wxString*>(request->output) = wxString::FromUTF8(path);
            event.SignalDone();
        }, ID_DLG_FILE);
    }

    // A digital ID <name> for a key of that algorithm, issued by the CA.
    void MakeDigitalId(const std::string& name, const std::string& commonName, const std::string& algorithm = "rsa:2048")
    {
        // Writes the key file and a certificate of the same name, with the common name given,
        // issued by ca.
        pki.Key(name, algorithm);
        pki.Certificate(name, name, {"/CN=" + commonName, kEndEntity, "ca", 0});
    }

    std::string Objects() const
    {
        const std::string output = std::string(std::getenv("HOME")) + "/objects.txt";
        // The listing is redirected to a file and read back; stderr is dropped so that only listed
        // objects are counted.
        EXPECT_EQ(RunCommand("pkcs11-tool --module " + m_module + " --login --pin 1234 --list-objects >" + output +
                             " 2>/dev/null"),
                  0);
        return ReadTextFile(output);
    }

    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        // Counts overlapping matches too, since the search resumes one past each hit: "aa" in
        // "aaa" counts 2.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    // The CKA_MODULUS of every private key on the token, in upper-case hexadecimal.
    std::vector<std::string> PrivateKeyModuli() const
    {
        // Opens a session of its own through the program's loaded token library and logs in as
        // user with PIN 1234, so the modulus the program wrote can be compared with OpenSSL's.
        CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
        const CK_SLOT_ID slot = app->GetMainWindow()->GetSelectedSlot();
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        EXPECT_EQ(functions->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
        CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
        EXPECT_EQ(functions->C_Login(session, CKU_USER, pin, sizeof pin), CKR_OK);
        const std::vector<CTokenAttribute> privateKeys = {{CKA_CLASS, CK_ULONG{CKO_PRIVATE_KEY}}};
        std::vector<CK_ATTRIBUTE> search = ToCkTemplate(privateKeys);
        // At most 16 keys are read, more than any test here writes.
        CK_OBJECT_HANDLE found[16];
        CK_ULONG count = 0;
        functions->C_FindObjectsInit(session, search.data(), search.size());
        functions->C_FindObjects(session, found, 16, &count);
        functions->C_FindObjectsFinal(session);
        std::vector<std::string> moduli;
        for (CK_ULONG i = 0; i < count; ++i) {
            CByteBuffer modulus;
            EXPECT_TRUE(ReadBytesAttribute(functions, session, found[i], CKA_MODULUS, modulus));
            // %.2X gives two upper-case digits per byte, the same form OpensslModulus returns.
            CByteBuffer hex = CByteBuffer::ToHex(modulus, "%.2X");
            moduli.push_back(hex.AsText());
        }
        functions->C_Logout(session);
        functions->C_CloseSession(session);
        return moduli;
    }

    std::string OpensslModulus(const std::string& key)
    {
        const std::string output = pki.Path(key + ".modulus");
        // openssl rsa -modulus writes one line "Modulus=HEX"; the text after '=' up to the newline
        // is the modulus in upper-case hexadecimal.
        pki.Run("openssl rsa -in " + pki.Path(key + ".key") + " -noout -modulus -out " + output);
        std::string text = ReadTextFile(output);
        text = text.substr(text.find('=') + 1);
        return text.substr(0, text.find('\n'));
    }

    // Runs "&Import Digital ID..." with that choice and the given expectations after the dialog.
    Shown ImportDigitalId(const DigitalIdChoice& choice, bool pinAsked = true)
    {
        // With pinAsked false no PIN prompt is expected between the dialog and the message, which
        // shows the fault was found before the token was used.
        Shown shown;
        if (pinAsked) {
            wxTEST_DIALOG(Command(ID_CMD_IMPORT_DIGITAL_ID), ChooseDigitalId(choice), TypePin("1234"), Message(shown));
        } else {
            wxTEST_DIALOG(Command(ID_CMD_IMPORT_DIGITAL_ID), ChooseDigitalId(choice), Message(shown));
        }
        return shown;
    }

    TrevaloUnderTest app;
    test_pki::TestPki pki;
    std::string m_module;
};

// Names the instances SoftHsm and Simulated in test output.
INSTANTIATE_TEST_SUITE_P(Modules, CertificateImportCommandsTest, testing::Values(Module::SOFTHSM, Module::SIMULATED),
                         [](const testing::TestParamInfo<Module>& info) {
                             return info.param == Module::SOFTHSM ? "SoftHsm" : "Simulated";
                         });

TEST_P(CertificateImportCommandsTest, ADigitalIdWithItsCaGoesToTheTokenOnce)
{
    MakeDigitalId("ann", "Ann");
    const std::string file = pki.Pkcs12("ann", "ann", "ann", {"ca"}, "secret");
    // Braced choices leave the CA box checked and the label automatic.
    const Shown first = ImportDigitalId({file, "secret"});
    EXPECT_EQ(first.caption, "Information");
    EXPECT_EQ(first.text, "The Digital ID has been imported successfully!");
    const std::string objects = Objects();
    // Two certificates: the digital ID's own and the CA's.
    EXPECT_EQ(Count(objects, "Certificate Object"), 2u) << objects;
    EXPECT_EQ(Count(objects, "Private Key Object"), 1u) << objects;
    // The automatic label names the holder and the issuer's common name.
    EXPECT_NE(objects.find("Ann's Example CA ID"), std::string::npos) << objects;
    // The key on the token must hold exactly the modulus OpenSSL reads from the key file.
    EXPECT_EQ(PrivateKeyModuli(), std::vector<std::string>{OpensslModulus("ann")});

    // The same file again: success, and nothing new on the token.
    EXPECT_EQ(ImportDigitalId({file, "secret"}).text, "The Digital ID has been imported successfully!");
    // An identical listing shows the second import found every object instead of adding any.
    EXPECT_EQ(Objects(), objects);
}

// Two digital IDs and a third key that matches neither certificate: the two are imported, and the
// message says that a key was left out.
TEST_P(CertificateImportCommandsTest, AKeyWithoutItsCertificateIsNamedInTheSuccessMessage)
{
    MakeDigitalId("ann", "Ann");
    MakeDigitalId("bob", "Bob");
    pki.Key("stranger", "rsa:2048");
    using crafted_p12::Bag;
    const std::string file = pki.Path("two-and-a-key.p12");
    // Certificate bags with local key IDs 1 and 2 in one safe, given the password, and shrouded
    // keys 1 to 3 in another; key 3 has no certificate and so counts as loose.
    ASSERT_TRUE(crafted_p12::Write(file,
                                   {{{{Bag::CERTIFICATE, pki.Path("ann.pem"), "1", ""},
                                      {Bag::CERTIFICATE, pki.Path("bob.pem"), "2", ""}},
                                     true,
                                     "secret"},
                                    {{{Bag::SHROUDED_KEY, pki.Path("ann.key"), "1", "secret"},
                                      {Bag::SHROUDED_KEY, pki.Path("bob.key"), "2", "secret"},
                                      {Bag::SHROUDED_KEY, pki.Path("stranger.key"), "3", "secret"}},
                                     false,
                                     ""}},
                                   "secret"));
    const Shown shown = ImportDigitalId({file, "secret"});
    EXPECT_EQ(shown.caption, "Information");
    EXPECT_EQ(shown.text, "The Digital ID has been imported successfully!\n"
                          "1 private key in the file matches none of its certificates and was not imported.");
    const std::string objects = Objects();
    EXPECT_EQ(Count(objects, "Private Key Object"), 2u) << objects;
    std::vector<std::string> moduli = PrivateKeyModuli();
    // Both sides are sorted so that only the set of moduli is compared.
    std::sort(moduli.begin(), moduli.end());
    std::vector<std::string> expected{OpensslModulus("ann"), OpensslModulus("bob")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(moduli, expected);
}

TEST_P(CertificateImportCommandsTest, LegacyFileWithANonAsciiNameAndPasswordAndACustomLabel)
{
    MakeDigitalId("bob", "Bob");
    // -legacy makes the file with older encryption; the name and the password hold characters
    // outside ASCII, the euro sign taking three UTF-8 bytes.
    const std::string made = pki.Pkcs12("bob", "bob", "bob", {"ca"}, "pässwörd€", "-legacy");
    const std::string file = pki.Path("Bob’s ключ.p12");
    ASSERT_EQ(RunCommand("cp '" + made + "' '" + file + "'"), 0);
    // No CA certificates, and a custom label.
    const Shown shown = ImportDigitalId({file, wxString::FromUTF8("pässwörd€"), false, true, wxString::FromUTF8("Bob’s ID")});
    EXPECT_EQ(shown.text, "The Digital ID has been imported successfully!");
    const std::string objects = Objects();
    EXPECT_EQ(Count(objects, "Certificate Object"), 1u) << "no CA certificate asked for\n" << objects;
    // The custom label appears twice, on the certificate and on the key.
    EXPECT_EQ(Count(objects, "Bob’s ID"), 2u) << objects;
    EXPECT_EQ(PrivateKeyModuli(), std::vector<std::string>{OpensslModulus("bob")});
}

struct FailureCase {
    const char* name;
    const char* text;
};

TEST_P(CertificateImportCommandsTest, FileFaultsAreReportedBeforeAnyPinPrompt)
{
    MakeDigitalId("carol", "Carol");
    // good is only a right file tried with the wrong password; noMac lacks the authentication
    // code; loose holds a key without its certificate.
    const std::string good = pki.Pkcs12("carol", "carol", "carol", {}, "right");
    const std::string noMac = pki.Pkcs12("carol-nomac", "carol", "carol", {}, "right", "-nomac");
    pki.Key("stranger", "rsa:2048");
    const std::string loose = pki.Pkcs12("loose", "stranger", "", {"ca"}, "right", "-nocerts");
    testing_support::WriteTextFile(pki.Path("garbage.p12"), "this is no PKCS #12 file");
    // Each fault, from a missing file to a key without its certificate, must end in an error box
    // with no PIN prompt.
    const std::vector<std::pair<DigitalIdChoice, std::string>> cases = {
        {{pki.Path("missing.p12"), "right"}, "Unable to find the Digital ID"},
        {{good, "wrong"}, "The Digital ID file needs a different password"},
        {{noMac, "right"}, "The Digital ID file does not contain an authentication code"},
        {{pki.Path("garbage.p12"), "right"}, "The format of the Digital ID file is invalid"},
        {{loose, "right"}, "The private key in the Digital ID file matches none of its certificates"},
    };
    for (const auto& [choice, text] : cases) {
        const Shown shown = ImportDigitalId(choice, false);
        EXPECT_EQ(shown.caption, "Error") << choice.path;
        EXPECT_EQ(shown.text, text) << choice.path;
    }
    // None of the cases may leave an object on the token.
    EXPECT_EQ(Count(Objects(), "Object;"), 0u);
}

// A wrong password is said while the dialog is still open: the other entries stay, the password
// field has the keys, emptied to be typed again, and the right one then imports.
TEST_P(CertificateImportCommandsTest, AWrongPasswordKeepsTheDialogOpenOnThePassword)
{
    MakeDigitalId("dave", "Dave");
    const wxString file = wxString::FromUTF8(pki.Pkcs12("dave", "dave", "dave", {}, "right"));
    Shown refused;
    Shown imported;
    // The dialog is worked while it is shown, with clicks going through its own OK button, so a
    // refusal can keep it open for the retry.
    const DriveDialog<CImportP12Dialog> wrongThenRight([&](CImportP12Dialog& dialog) {
        auto* fileName = FindControl<wxTextCtrl>(&dialog, CImportP12Dialog::ID_FILE_NAME);
        auto* password = FindControl<CSecureTextControl>(&dialog, CImportP12Dialog::ID_PASSWORD);
        auto* label = FindControl<wxTextCtrl>(&dialog, CImportP12Dialog::ID_LABEL);
        fileName->SetValue(file);
        FindControl<wxCheckBox>(&dialog, CImportP12Dialog::ID_CUSTOM_LABEL)->SetValue(true);
        label->SetValue("Dave's ID");
        password->SetValue("wrong");
        Click(FindControl<wxButton>(&dialog, wxID_OK));
        EXPECT_TRUE(dialog.IsModal());
        // Focus moves through an event, so the loop runs until the password field has it.
        EXPECT_TRUE(RunEventLoopUntil([password] { return wxWindow::FindFocus() == password; }));
        EXPECT_TRUE(password->GetValue().empty());
        EXPECT_EQ(fileName->GetValue(), file);
        EXPECT_EQ(label->GetValue(), "Dave's ID");
        password->SetValue("right");
        Click(FindControl<wxButton>(&dialog, wxID_OK));
    });
    // The refusal box comes while the import dialog is still modal; the PIN and the success box
    // follow the second OK.
    wxTEST_DIALOG(Command(ID_CMD_IMPORT_DIGITAL_ID), wrongThenRight, Message(refused), TypePin("1234"),
                  Message(imported));
    EXPECT_EQ(refused.caption, "Error");
    EXPECT_EQ(refused.text, "The Digital ID file needs a different password");
    EXPECT_EQ(imported.text, "The Digital ID has been imported successfully!");
    EXPECT_EQ(Count(Objects(), "Dave's ID"), 2u);
}

// What is no certificate or digital ID file is refused unread, before any PIN prompt, with a
// message that says why; the window and its menus are given back each time.
TEST_P(CertificateImportCommandsTest, FilesThatCannotBeCertificateFilesAreRefusedUnread)
{
    const std::string path = pki.Path("chosen");
    const wxString notRegular =
        "The file chosen is not a regular file (it is a folder, a device or a pipe) and cannot be imported.";
    const wxString tooLarge = "The file chosen is larger than 4 MB and cannot be imported.";
    // Writes the start, then grows the file to the size with truncate without writing those bytes,
    // so even a 1 GB file is cheap to make.
    const auto larger = [path](const std::string& start, off_t size) {
        return [path, start, size] {
            return testing_support::WriteTextFile(path, start) && truncate(path.c_str(), size) == 0;
        };
    };
    struct Case {
        testing_support::IrregularFile file;
        wxString text;
    };
    std::vector<Case> cases;
    for (const testing_support::IrregularFile& file : testing_support::IrregularFiles(path))
        cases.push_back({file, notRegular});
    // One byte beyond kMaxImportFileBytes is already refused for its size.
    cases.push_back({{"one byte over the limit", larger("", static_cast<off_t>(kMaxImportFileBytes) + 1)}, tooLarge});
    // A PEM start with no end line shows that the size check comes before any reading.
    cases.push_back({{"a PEM file of 1 GB without its end line",
                      larger("-----BEGIN CERTIFICATE-----\nMIIB\n", off_t{1} << 30)},
                     tooLarge});
    AnswerFileRequestsWith(path);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file.name);
        for (const int command : {ID_CMD_IMPORT_CERTIFICATE, ID_CMD_IMPORT_DIGITAL_ID}) {
            // Clears whatever the last case left, whether a folder or a file.
            std::filesystem::remove_all(path);
            ASSERT_TRUE(test.file.make());
            Shown shown;
            if (command == ID_CMD_IMPORT_CERTIFICATE) {
                wxTEST_DIALOG(Command(command), Message(shown));
            } else {
                // The digital ID dialog takes the path with an empty password; the file is refused
                // before any PIN prompt.
                shown = ImportDigitalId(DigitalIdChoice(path, wxString()), false);
            }
            EXPECT_EQ(shown.caption, "Error") << command;
            EXPECT_EQ(shown.text, test.text) << command;
            // The command's menu item is enabled again after the refusal.
            EXPECT_TRUE(app->GetMainWindow()->GetMenuBar()->IsEnabled(command)) << command;
        }
    }
    std::filesystem::remove_all(path);
    EXPECT_EQ(Count(Objects(), "Object;"), 0u);
}

TEST_P(CertificateImportCommandsTest, AKeyOutsideTheTokensRangeGetsTheKeySizeText)
{
    MakeDigitalId("small", "Small", "rsa:512");
    const std::string file = pki.Pkcs12("small", "small", "small", {}, "pw");
    const std::optional<CTokenState> token = app->GetTokenMonitor()->GetTokenInfo(app->GetMainWindow()->GetSelectedSlot());
    ASSERT_TRUE(token);
    // The case only tests something when the token's minimum is above 512 bits.
    if (token->rsaMinKeySize <= 512)
        GTEST_SKIP() << "the token takes 512-bit keys";
    const Shown shown = ImportDigitalId({file, "pw"});
    // The text quotes the token's own minimum and maximum sizes.
    EXPECT_EQ(shown.text, wxString::Format("Key size either smaller than %lu bits or larger than %lu bits",
                                           token->rsaMinKeySize, token->rsaMaxKeySize));
    EXPECT_EQ(Count(Objects(), "Object;"), 0u);
}

TEST_P(CertificateImportCommandsTest, AFileWithoutDigitalIdAndWithoutCaWritesNothing)
{
    // A file with only the CA certificate; with the CA box cleared there is nothing to write, yet
    // the command reports success.
    const std::string file = pki.Pkcs12("ca-only", "", "ca", {}, "pw");
    EXPECT_EQ(ImportDigitalId({file, "pw", false}).text, "The Digital ID has been imported successfully!");
    EXPECT_EQ(Count(Objects(), "Object;"), 0u);
}

TEST_P(CertificateImportCommandsTest, CancelledPinEndsQuietly)
{
    MakeDigitalId("dave", "Dave");
    const std::string file = pki.Pkcs12("dave", "dave", "dave", {}, "pw");
    // Cancelling at the digital ID's PIN, at the certificate's PIN and at the dialog itself each
    // ends with no message box to answer.
    wxTEST_DIALOG(Command(ID_CMD_IMPORT_DIGITAL_ID), ChooseDigitalId({file, "pw"}),
                  ExpectDialog<CPinEntryDialog>([](CPinEntryDialog&) { return wxID_CANCEL; }));
    AnswerFileRequestsWith(pki.Path("dave.pem"));
    wxTEST_DIALOG(Command(ID_CMD_IMPORT_CERTIFICATE),
                  ExpectDialog<CPinEntryDialog>([](CPinEntryDialog&) { return wxID_CANCEL; }));
    wxTEST_DIALOG(Command(ID_CMD_IMPORT_DIGITAL_ID), ExpectDialog<CImportP12Dialog>([](CImportP12Dialog&) {
                      return wxID_CANCEL;
                  }));
    EXPECT_EQ(Count(Objects(), "Object;"), 0u);
}

TEST_P(CertificateImportCommandsTest, ACertificateFileImportedTwiceIsOneObject)
{
    MakeDigitalId("erin", "Erin");
    // Der writes the DER form; copying it to a name with a space and an accent checks such paths.
    pki.Der("erin");
    const std::string cer = pki.Path("erin é.cer");
    ASSERT_EQ(RunCommand("cp '" + pki.Path("erin.der") + "' '" + cer + "'"), 0);
    AnswerFileRequestsWith(cer);
    for (int pass = 0; pass < 2; ++pass) {
        Shown shown;
        wxTEST_DIALOG(Command(ID_CMD_IMPORT_CERTIFICATE), TypePin("1234"), Message(shown));
        EXPECT_EQ(shown.caption, "Information");
        EXPECT_EQ(shown.text, "The certificate has been imported successfully!");
    }
    const std::string objects = Objects();
    EXPECT_EQ(Count(objects, "Certificate Object"), 1u) << objects;
    // The automatic label is built from the certificate here too.
    EXPECT_NE(objects.find("Erin's Example CA ID"), std::string::npos) << objects;
}

TEST_P(CertificateImportCommandsTest, AFileWithoutACertificateFails)
{
    // Text with no certificate in it passes the file checks and fails only at import, after the
    // PIN.
    testing_support::WriteTextFile(pki.Path("empty.cer"), "nothing here");
    AnswerFileRequestsWith(pki.Path("empty.cer"));
    Shown shown;
    wxTEST_DIALOG(Command(ID_CMD_IMPORT_CERTIFICATE), TypePin("1234"), Message(shown));
    EXPECT_EQ(shown.caption, "Error");
    EXPECT_EQ(shown.text, "Failed to import the certificate (CKR_FUNCTION_FAILED)");
}

TEST_P(CertificateImportCommandsTest, ATokenRemovedDuringTheImportIsReported)
{
    if (GetParam() == Module::SOFTHSM)
        GTEST_SKIP() << "SoftHSM2's tokens cannot be removed";
    MakeDigitalId("fay", "Fay");
    AnswerFileRequestsWith(pki.Path("fay.pem"));
    Shown shown;
    // The token is removed while the PIN is asked, so the first token call after it fails.
    const ExpectDialog<CPinEntryDialog> removeWhileAsked([](CPinEntryDialog& dialog) {
        Sim("remove 0001");
        FindControls<CSecureTextControl>(&dialog).at(0)->SetValue("1234");
        return wxID_OK;
    });
    wxTEST_DIALOG(Command(ID_CMD_IMPORT_CERTIFICATE), removeWhileAsked, Message(shown));
    EXPECT_EQ(shown.caption, "Error");
    // The code depends on which call first meets the missing token, so any of three texts passes.
    EXPECT_TRUE(shown.text == "Token removed before the operation could complete (CKR_DEVICE_REMOVED)" ||
                shown.text == "Token not present (CKR_TOKEN_NOT_PRESENT)" ||
                shown.text == "Device error (CKR_SESSION_HANDLE_INVALID)")
        << shown.text;
}

// Like Message, but also records the button Return would press, and answers with the given one.
ExpectDialog<CMessageDialog> Answer(Shown& shown, int answer)
{
    return ExpectDialog<CMessageDialog>([&shown, answer](CMessageDialog& box) {
        shown = {box.GetTitle(), Labels(&box).at(0), OfferedAnswer(box)};
        return answer;
    });
}

TEST_P(CertificateImportCommandsTest, CacheCleaningAsksFirstAndTellsTheOutcome)
{
    if (GetParam() == Module::SOFTHSM)
        GTEST_SKIP() << "the token module plays no part";
    std::string error;
    // Creates an entry below the cache key so that there is a cache to clean.
    ASSERT_EQ(platform::RegistryImportText("Windows Registry Editor Version 5.00\n\n"
                                           "[HKEY_CURRENT_USER\\Software\\Holvenar\\Kestrova\\2.0\\Cache\\Tokens\\T]\n",
                                           &error),
              0u)
        << error;
    // True while the cache key can still be opened for reading.
    const auto cacheLeft = [] {
        HKEY key = nullptr;
        const bool found =
            OpenRegistryKey(HKEY_CURRENT_USER, "Software\\Holvenar\\Kestrova\\2.0\\Cache", KEY_READ, &key) == 0;
        if (found)
            CloseRegistryKey(key);
        return found;
    };

    Shown question;
    // Cancel at the question must leave the cache, and Cancel must be the button Return presses.
    wxTEST_DIALOG(Command(ID_CMD_CLEAN_CERTIFICATE_CACHE), Answer(question, wxID_CANCEL));
    EXPECT_EQ(question.caption, "Question");
    EXPECT_TRUE(question.text.StartsWith("Cleaning the certificate cache is an operation")) << question.text;
    EXPECT_EQ(question.offered, wxID_CANCEL);
    EXPECT_TRUE(cacheLeft());

    const std::string library = std::string(KESTROVA_BIN_DIR) + "/client-library/complete";
    // Points the library path at the build's client library and makes its clean call return 0x5,
    // shown as 0x05 in the message.
    setenv("KESTROVA_LIBRARY_PATH", (std::string(KESTROVA_BIN_DIR) + ":" + library).c_str(), 1);
    setenv("KESTROVA_CLIENT_CLEAN_RESULT", "0x5", 1);
    Shown failure;
    wxTEST_DIALOG(Command(ID_CMD_CLEAN_CERTIFICATE_CACHE), Answer(question, wxID_OK), Message(failure));
    // Unset before the last run, so that cleaning succeeds and the key is gone.
    unsetenv("KESTROVA_CLIENT_CLEAN_RESULT");
    EXPECT_EQ(failure.caption, "Error");
    EXPECT_EQ(failure.text, "The cache could not be cleaned: the client library reported a failure. (0x05)");
    EXPECT_TRUE(cacheLeft());

    Shown success;
    wxTEST_DIALOG(Command(ID_CMD_CLEAN_CERTIFICATE_CACHE), Answer(question, wxID_OK), Message(success));
    EXPECT_EQ(success.caption, "Information");
    EXPECT_EQ(success.text, "The cache has been successfully cleaned!");
    EXPECT_FALSE(cacheLeft());
}

}  // namespace
