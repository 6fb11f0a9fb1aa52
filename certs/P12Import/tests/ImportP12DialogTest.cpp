/*
 * Tests CImportP12Dialog by driving its controls directly. Controls are found by ID, and events
 * the toolkit would send are built and processed by hand. RunModal runs a script while the dialog
 * is modal. Nested dialogs, such as the error box and the file chooser, are answered through
 * ExpectDialog and wxTEST_DIALOG. The OK check opens the chosen file, so DigitalIdFile makes a
 * real PKCS #12 file with TestPki.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/textctrl.h>

#include "certs/P12Import/ImportP12Dialog.h"
#include "certs/tests/TestPki.h"
#include "shell/MessageDialog.h"
#include "shell/SecureTextControl.h"
#include "testing/GuiTest.h"
#include "testing/TempRoots.h"

namespace {

using namespace testing_support;

class ImportP12DialogTest : public GuiTest {
protected:
    // Each accessor finds a control of the fixture's dialog by its ID, cast to the control's own
    // type.
    wxTextCtrl* FileName() { return FindControl<wxTextCtrl>(&dialog, CImportP12Dialog::ID_FILE_NAME); }
    wxTextCtrl* Label() { return FindControl<wxTextCtrl>(&dialog, CImportP12Dialog::ID_LABEL); }
    CSecureTextControl* Password() { return FindControl<CSecureTextControl>(&dialog, CImportP12Dialog::ID_PASSWORD); }
    wxButton* Ok() { return FindControl<wxButton>(&dialog, wxID_OK); }

    // A PKCS #12 file of a key and its certificate, with that password.
    std::string DigitalIdFile(const std::string& name, const std::string& password)
    {
        // The key comes first, because the certificate and the PKCS #12 file are both made from
        // it.
        pki.Key(name, "rsa:2048");
        pki.Certificate(name, name, {"/CN=" + name, {}, "", 0});
        return pki.Pkcs12(name, name, name, {}, password);
    }

    test_pki::TestPki pki;
    // Without a parent; each test gets a new fixture and so a fresh dialog.
    CImportP12Dialog dialog{nullptr};
};

TEST_F(ImportP12DialogTest, StartsEmptyWithCaCertificatesAndTheDefaultLabel)
{
    EXPECT_EQ(dialog.GetTitle(), "Import Digital ID");
    EXPECT_TRUE(dialog.GetImportCaCertificates());
    EXPECT_FALSE(dialog.GetUseCustomLabel());
    EXPECT_FALSE(Label()->IsEnabled());
    EXPECT_FALSE(Ok()->IsEnabled());
    EXPECT_TRUE(dialog.GetFileName().empty());
    EXPECT_TRUE(dialog.GetPassword().empty());
}

TEST_F(ImportP12DialogTest, OkFollowsTheFileName)
{
    FileName()->SetValue("id.p12");
    EXPECT_TRUE(Ok()->IsEnabled());
    FileName()->SetValue("");
    EXPECT_FALSE(Ok()->IsEnabled());
    // Only the file name decides OK; text in the label field does not turn it on.
    Label()->SetValue("typed while the file name is empty");
    EXPECT_FALSE(Ok()->IsEnabled());
}

TEST_F(ImportP12DialogTest, TheLabelFieldFollowsItsCheckBox)
{
    auto* box = FindControl<wxCheckBox>(&dialog, CImportP12Dialog::ID_CUSTOM_LABEL);
    // Setting a wxCheckBox by code sends no event, so the click is built and processed by hand.
    // The order true, false, true checks both the turn off and the turn back on.
    for (bool checked : {true, false, true}) {
        box->SetValue(checked);
        wxCommandEvent click(wxEVT_CHECKBOX, CImportP12Dialog::ID_CUSTOM_LABEL);
        click.SetEventObject(box);
        click.SetInt(checked);
        box->GetEventHandler()->ProcessEvent(click);
        EXPECT_EQ(Label()->IsEnabled(), checked);
        EXPECT_EQ(dialog.GetUseCustomLabel(), checked);
    }
}

// Return in the password field is OK: with the file's own password the dialog ends.
TEST_F(ImportP12DialogTest, EnterInThePasswordFieldWithAFileNameIsOk)
{
    // A non-ASCII name and password check that UTF-8 survives into the path, the file and the
    // password the dialog reads.
    const wxString path = wxString::FromUTF8(DigitalIdFile("ключ", "pässwörd"));
    FileName()->SetValue(path);
    // RunModal returns the code the dialog ended with, once the script has run inside its modal
    // loop.
    const int result = RunModal(dialog, [&] {
        Password()->SetValue(wxString::FromUTF8("pässwörd"));
        wxCommandEvent enter(wxEVT_TEXT_ENTER, CImportP12Dialog::ID_PASSWORD);
        enter.SetEventObject(Password());
        Password()->GetEventHandler()->ProcessEvent(enter);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetFileName(), path);
    EXPECT_EQ(dialog.GetPassword(), wxString::FromUTF8("pässwörd"));
}

// OK opens the file with the password first: what will not do is said over the dialog, which
// stays open with the keys in the field to mend and the other entries kept.
TEST_F(ImportP12DialogTest, OkSaysAtOnceWhatWillNotDoAndKeepsTheDialog)
{
    const std::string good = DigitalIdFile("good", "right");
    const struct {
        const char* what;
        std::string path;
        const char* password;
        const char* text;  // the error shown; none when the dialog ends with OK
        bool passwordField;
    } cases[] = {
        {"wrong password", good, "wrong", "The Digital ID file needs a different password", true},
        {"no password", good, "", "The Digital ID file needs a different password", true},
        {"missing file", pki.Path("missing.p12"), "right", "Unable to find the Digital ID", false},
        {"right password", good, "right", nullptr, false},
    };
    // A fresh dialog for each case, so no focus, text or checkbox state carries over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CImportP12Dialog shown(nullptr);
        auto* fileName = FindControl<wxTextCtrl>(&shown, CImportP12Dialog::ID_FILE_NAME);
        auto* password = FindControl<CSecureTextControl>(&shown, CImportP12Dialog::ID_PASSWORD);
        fileName->SetValue(wxString::FromUTF8(c.path));
        // Unchecked so the test can see, after an error, that this setting was kept.
        FindControl<wxCheckBox>(&shown, CImportP12Dialog::ID_IMPORT_CA)->SetValue(false);
        wxString said;
        // Answers the error box with OK and records its first label, which is the message.
        const ExpectDialog<CMessageDialog> error([&said](CMessageDialog& box) {
            EXPECT_EQ(box.GetTitle(), "Error");
            said = Labels(&box).at(0);
            return wxID_OK;
        });
        const int result = RunModal(shown, [&] {
            password->SetValue(c.password);
            // The right password: OK ends the dialog and no error box is expected.
            if (!c.text) {
                Click(FindControl<wxButton>(&shown, wxID_OK));
                return;
            }
            wxTEST_DIALOG(Click(FindControl<wxButton>(&shown, wxID_OK)), error);
            EXPECT_EQ(said, c.text);
            EXPECT_TRUE(shown.IsModal());
            // A password error sends focus to the password field; a missing file sends it to the
            // file name.
            wxWindow* mend = c.passwordField ? static_cast<wxWindow*>(password) : fileName;
            EXPECT_TRUE(RunEventLoopUntil([mend] { return wxWindow::FindFocus() == mend; }));
            // The password is cleared exactly when it is the entry to mend.
            EXPECT_EQ(password->GetValue().empty(), c.passwordField);
            EXPECT_EQ(fileName->GetValue(), wxString::FromUTF8(c.path));
            EXPECT_FALSE(shown.GetImportCaCertificates());
            shown.EndModal(wxID_CANCEL);
        });
        EXPECT_EQ(result, c.text ? wxID_CANCEL : wxID_OK);
    }
}

TEST_F(ImportP12DialogTest, EnterWithoutAFileNameDoesNothing)
{
    const int result = RunModal(dialog, [&] {
        wxCommandEvent enter(wxEVT_TEXT_ENTER, CImportP12Dialog::ID_PASSWORD);
        enter.SetEventObject(Password());
        Password()->GetEventHandler()->ProcessEvent(enter);
        // Lets any posted reaction to Enter run before checking that the dialog stayed open.
        ProcessPendingEvents();
        EXPECT_TRUE(dialog.IsModal());
        dialog.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(result, wxID_CANCEL);
}

TEST_F(ImportP12DialogTest, BrowseOffersDigitalIdFilesFromTheTypedName)
{
    FileName()->SetValue("typed.p12");
    wxCommandEvent browse(wxEVT_BUTTON, CImportP12Dialog::ID_BROWSE);
    // Cancelling the chooser must leave the typed name as it was.
    const ExpectDialog<wxFileDialog> chooser([](wxFileDialog& files) {
        EXPECT_EQ(files.GetMessage(), "Select a Digital ID File");
        EXPECT_EQ(files.GetWildcard(), "Digital ID Files (*.pfx, *.p12)|*.pfx;*.p12|All Files (*)|*");
        return wxID_CANCEL;
    });
    wxTEST_DIALOG(dialog.GetEventHandler()->ProcessEvent(browse), chooser);
    EXPECT_EQ(dialog.GetFileName(), "typed.p12");
}

TEST_F(ImportP12DialogTest, AChosenFileShowsTheEndOfItsPath)
{
    // The chooser gives back only a file that is there.
    const std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/" + std::string(120, 'd');
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(WriteTextFile(folder + "/alice.p12", "not read"));
    const wxString path = wxString::FromUTF8(folder + "/alice.p12");
    wxCommandEvent browse(wxEVT_BUTTON, CImportP12Dialog::ID_BROWSE);
    const ExpectDialog<wxFileDialog> chooser([&](wxFileDialog& files) {
        files.SetPath(path);
        // The toolkit's chooser takes its folder in over the event loop.
        EXPECT_TRUE(RunEventLoopUntil([&] { return files.GetPath() == path; })) << files.GetPath();
        return wxID_OK;
    });
    wxTEST_DIALOG(dialog.GetEventHandler()->ProcessEvent(browse), chooser);
    EXPECT_EQ(dialog.GetFileName(), path);
    // The cursor sits at the end, so the file name at the path's end is what stays in view.
    EXPECT_EQ(FileName()->GetInsertionPoint(), FileName()->GetLastPosition());
}

}  // namespace
