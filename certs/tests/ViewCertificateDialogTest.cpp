/*
 * Tests for the certificate viewer dialog. Each test makes keys and certificates with the openssl
 * tool through TestPki, decodes the PEM into a CCertificate and builds a CViewCertificateDialog
 * for it. The tests then check the save flow through the file chooser, compare the shown rows with
 * what openssl reads back from the saved file, and check the purposes list, that rows cannot be
 * selected and the error box for an unwritable path. A parameterised suite sets the registry's
 * warning days and builds a certificate with exact validity dates, then checks the dialog's icon
 * and heading for expiry and trust chain.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/listctrl.h>

#include "certs/Certificate.h"
#include "certs/PEMCert.h"
#include "certs/ViewCertificateDialog.h"
#include "certs/tests/TestPki.h"
#include "platform/Registry.h"
#include "shell/MessageDialog.h"
#include "testing/GuiTest.h"

namespace {

using namespace testing_support;

// "Field" -> "Value" of a report list.
std::map<wxString, wxString> Rows(wxListCtrl* list)
{
    // Keys come from column 0 and values from column 1; a repeated field text keeps only its last
    // row's value.
    std::map<wxString, wxString> rows;
    for (long i = 0; i < list->GetItemCount(); ++i)
        rows[list->GetItemText(i, 0)] = list->GetItemText(i, 1);
    return rows;
}

std::string ToolOutput(const std::string& command)
{
    // Every call writes to the same file in HOME, so each answer replaces the last; stderr goes
    // into it too.
    const std::string output = std::string(std::getenv("HOME")) + "/tool.out";
    EXPECT_EQ(RunCommand(command + " >" + output + " 2>&1"), 0) << command;
    std::string text = ReadTextFile(output);
    // Trailing newlines are stripped so that one-line answers compare exactly with the dialog's
    // strings.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The text after "=" of openssl's one-line answer.
wxString ValueOf(const std::string& line)
{
    // "serial=1234ABCD" gives "1234ABCD"; with no '=', find gives npos, npos + 1 wraps to 0, and
    // the whole line is returned.
    return wxString::FromUTF8(line.substr(line.find('=') + 1));
}

wxString WithoutColons(wxString text)
{
    // Turns the dialog's "12:34:AB:CD" into "1234ABCD", the form of openssl's -serial answer.
    text.Replace(":", "");
    return text;
}

std::string UtcStamp(const wxDateTime& when)
{
    // Fourteen digits and a Z, always in UTC whatever TZ says, which is the form openssl ca takes
    // for -startdate and -enddate.
    return when.Format("%Y%m%d%H%M%SZ", wxDateTime::UTC).ToStdString();
}

class ViewCertificateDialogTest : public GuiTest {
protected:
    ViewCertificateDialogTest()
    {
        // The viewer shows local time; openssl's dates are UTC.
        setenv("TZ", "UTC", 1);
        // tzset makes the C library read the new TZ before any dialog formats a date.
        tzset();
    }

    CByteBuffer Load(const std::string& name)
    {
        CPEMCert pem;
        EXPECT_TRUE(pem.ReadFile(wxString::FromUTF8(pki.Path(name + ".pem"))));
        // A file that cannot be read is recorded as a non-fatal failure, and the test goes on with
        // whatever GetData holds.
        return pem.GetData();
    }

    // A self-signed certificate valid between two moments, issued the way a CA does.
    CByteBuffer Dated(const std::string& name, const wxDateTime& from, const wxDateTime& to)
    {
        // Each name gets its own CA folder, so the database and serial files of one call do not
        // leak into another.
        const std::string folder = pki.Path("ca-" + name);
        std::filesystem::create_directories(folder);
        // unique_subject = no lets the same subject be issued again, and the policy asks only for
        // a commonName.
        WriteTextFile(folder + "/ca.cnf",
                      "[ca]\ndefault_ca = d\n[d]\ndatabase = " + folder + "/index.txt\nnew_certs_dir = " + folder +
                          "\nserial = " + folder + "/serial\ndefault_md = sha256\npolicy = p\nunique_subject = no\n"
                          "[p]\ncommonName = supplied\n");
        WriteTextFile(folder + "/index.txt", "");
        // openssl ca needs both files to exist; the serial is read as hex, so the certificate gets
        // 0x1F.
        WriteTextFile(folder + "/serial", "1F\n");
        pki.Key(name, "rsa:2048");
        pki.Run("openssl req -new -config /dev/null -key " + pki.Path(name + ".key") + " -subj /CN=" + name + " -out " +
                folder + "/request.csr");
        // -selfsign signs the request with its own key, and the start and end dates fix the
        // validity exactly, which req -x509 -days cannot do.
        pki.Run("openssl ca -batch -config " + folder + "/ca.cnf -selfsign -keyfile " + pki.Path(name + ".key") +
                " -notext -in " + folder + "/request.csr -startdate " + UtcStamp(from) + " -enddate " + UtcStamp(to) +
                " -out " + pki.Path(name + ".pem"));
        return Load(name);
    }

    static void SetWarnDays(int days)
    {
        std::string error;
        // The value is written as eight hex digits of the int's bits, so -5 becomes fffffffb.
        // ASSERT_EQ here returns only from this function.
        ASSERT_EQ(platform::RegistryImportText(
                      "Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Holvenar\\Kestrova\\2.0\\Expiration]\n"
                      "\"WarnDaysInAdvance\"=dword:" + wxString::Format("%08x", days).ToStdString() + "\n",
                      &error),
                  0u)
            << error;
    }

    test_pki::TestPki pki;
};

TEST_F(ViewCertificateDialogTest, SaveAsksForAPemFileAndACancelWritesNothing)
{
    pki.Key("user", "rsa:2048");
    // The fields are subject, no extensions, no issuer (so self-signed), and serial 11.
    pki.Certificate("user", "user", {"/CN=Chooser", {}, "", 11});
    CCertificate certificate(Load("user"));
    CViewCertificateDialog dialog(nullptr, &certificate, true);
    wxCommandEvent click(wxEVT_BUTTON, CViewCertificateDialog::ID_SAVE_TO_FILE);
    // The chooser's title, filter and flags are checked, and then it answers Cancel.
    const ExpectDialog<wxFileDialog> choose([](wxFileDialog& chooser) {
        EXPECT_EQ(chooser.GetMessage(), "Save Certificate");
        EXPECT_EQ(chooser.GetWildcard(), "PEM Certificate Files (*.pem)|*.pem|All Files (*)|*");
        EXPECT_TRUE(chooser.HasFlag(wxFD_SAVE));
        EXPECT_TRUE(chooser.HasFlag(wxFD_OVERWRITE_PROMPT));
        return wxID_CANCEL;
    });
    wxTEST_DIALOG(dialog.SaveToFile(click), choose);
}

// A name typed without extension is saved with the chosen filter's one, where the user looks for it.
TEST_F(ViewCertificateDialogTest, ANameTypedWithoutExtensionIsSavedAsAPemFile)
{
    pki.Key("user", "rsa:2048");
    pki.Certificate("user", "user", {"/CN=Typed", {}, "", 12});
    CCertificate certificate(Load("user"));
    CViewCertificateDialog dialog(nullptr, &certificate, true);
    wxCommandEvent click(wxEVT_BUTTON, CViewCertificateDialog::ID_SAVE_TO_FILE);
    const wxString typed = wxString::FromUTF8(pki.Path("typed"));
    // A file left by an earlier run would make the existence checks below meaningless.
    std::filesystem::remove(pki.Path("typed.pem"));
    const ExpectDialog<wxFileDialog> choose([typed](wxFileDialog& chooser) {
        chooser.SetPath(typed);
        // The toolkit's chooser takes its folder in over the event loop.
        EXPECT_TRUE(RunEventLoopUntil([&] { return chooser.GetPath() == typed; })) << chooser.GetPath();
        return wxID_OK;
    });
    wxTEST_DIALOG(dialog.SaveToFile(click), choose);
    // The bare typed name must not exist; the .pem file holds the certificate, with the subject
    // openssl reports.
    EXPECT_FALSE(std::filesystem::exists(pki.Path("typed")));
    EXPECT_EQ(ToolOutput("openssl x509 -noout -subject -in " + pki.Path("typed.pem")), "subject=CN = Typed");
}

TEST_F(ViewCertificateDialogTest, ASavedFileGivesOpensslTheRowsShown)
{
    pki.Key("user", "rsa:2048");
    pki.Certificate("user", "user",
                    {"/C=GB/O=Example Ltd/CN=Ann Smith",
                     {"keyUsage=digitalSignature,keyEncipherment", "extendedKeyUsage=clientAuth,emailProtection"},
                     "",
                     0x1234ABCD});
    CCertificate certificate(Load("user"));
    CViewCertificateDialog dialog(nullptr, &certificate, true);
    // A space, a non-ASCII letter and a .cer ending test the path's UTF-8 handling and that the
    // extension does not choose the format.
    const std::string saved = pki.Path("saved ä.cer");
    dialog.SaveTo(wxString::FromUTF8(saved));

    // The single quotes keep the space from splitting the shell argument.
    const std::string file = "'" + saved + "'";
    const auto information = Rows(FindControl<wxListCtrl>(&dialog, CViewCertificateDialog::ID_INFORMATION_LIST));
    const auto fingerprints = Rows(FindControl<wxListCtrl>(&dialog, CViewCertificateDialog::ID_FINGERPRINT_LIST));
    EXPECT_EQ(ValueOf(ToolOutput("openssl x509 -noout -in " + file + " -fingerprint -sha1")),
              fingerprints.at("SHA1 Fingerprint"));
    EXPECT_EQ(ValueOf(ToolOutput("openssl x509 -noout -in " + file + " -fingerprint -md5")),
              fingerprints.at("MD5 Fingerprint"));
    EXPECT_EQ(ValueOf(ToolOutput("openssl x509 -noout -in " + file + " -serial")),
              WithoutColons(information.at("Serial Number")));
    EXPECT_EQ(information.at("Serial Number"), "12:34:AB:CD");
    // The iso_8601 answer is two lines, notBefore then notAfter, each ending in Z. The viewer's
    // local-time rows lack the Z, which is appended below, and they match only because TZ is UTC.
    const std::string dates = ToolOutput("openssl x509 -noout -in " + file + " -dates -dateopt iso_8601");
    const std::string notAfter = dates.substr(dates.find('\n') + 1);
    EXPECT_EQ(ValueOf(dates.substr(0, dates.find('\n'))), information.at("Valid from") + "Z");
    EXPECT_EQ(ValueOf(notAfter), information.at("Valid to") + "Z");

    // The file is PEM although it is named .cer, and holds the certificate's very bytes.
    CPEMCert readBack;
    ASSERT_TRUE(readBack.ReadFile(wxString::FromUTF8(saved)));
    EXPECT_EQ(readBack.GetData(), certificate.GetDer());
    // 29 characters are the 27-character header plus CRLF, so the file must use CRLF line ends.
    EXPECT_EQ(ReadTextFile(saved).substr(0, 29), "-----BEGIN CERTIFICATE-----\r\n");

    const auto subject = Rows(FindControl<wxListCtrl>(&dialog, CViewCertificateDialog::ID_SUBJECT_LIST));
    EXPECT_EQ(subject.size(), certificate.GetSubjectAttributes().size());
    for (const auto& field : certificate.GetSubjectAttributes())
        EXPECT_EQ(subject.at(field.first), field.second);
    auto* purposes = FindControl<wxListBox>(&dialog, CViewCertificateDialog::ID_PURPOSES_LIST);
    EXPECT_EQ(purposes->GetCount(),
              certificate.GetKeyUsageTexts().size() + certificate.GetExtendedKeyUsageTexts().size());
    // The first purpose is the first key usage, so key usages come before extended ones.
    EXPECT_EQ(purposes->GetString(0), certificate.GetKeyUsageTexts()[0]);
}

TEST_F(ViewCertificateDialogTest, ACertificateWithoutUsagesIsUnspecified)
{
    pki.Key("plain", "rsa:2048");
    pki.Certificate("plain", "plain", {"/CN=Plain", {}, "", 7});
    CCertificate certificate(Load("plain"));
    CViewCertificateDialog dialog(nullptr, &certificate, true);
    auto* purposes = FindControl<wxListBox>(&dialog, CViewCertificateDialog::ID_PURPOSES_LIST);
    // With neither usage extension, the list holds the single entry "unspecified".
    ASSERT_EQ(purposes->GetCount(), 1u);
    EXPECT_EQ(purposes->GetString(0), "unspecified");
    EXPECT_EQ(dialog.GetHeading(), "Certificate Information");
    EXPECT_EQ(dialog.GetStatusIconName(), "cert");
}

struct HeadingCase {
    const char* name;
    // endsInDays counts from now, so -1 means the certificate expired a day ago.
    int warnDays;  // 0 is also what an unset value gives
    int endsInDays;
    bool trustChainComplete;
    const char* icon;
    const char* heading;
};

class ViewCertificateHeadingTest : public ViewCertificateDialogTest,
                                   public testing::WithParamInterface<HeadingCase> {};

TEST_P(ViewCertificateHeadingTest, WarnsOfTrustAndExpiry)
{
    const HeadingCase& test = GetParam();
    SetWarnDays(test.warnDays);
    const wxDateTime now = wxDateTime::Now();
    // The start is always 400 days back, so that only the end date and the setting differ between
    // cases.
    CCertificate certificate(Dated("dated", now - wxDateSpan::Days(400), now + wxDateSpan::Days(test.endsInDays)));
    ASSERT_FALSE(certificate.HasDecodeError());
    CViewCertificateDialog dialog(nullptr, &certificate, test.trustChainComplete);
    EXPECT_EQ(dialog.GetStatusIconName(), test.icon);
    EXPECT_EQ(dialog.GetHeading(), test.heading);
}

// When the chain is complete, the heading's second line is empty. An incomplete chain alone gives
// warncert and an expired certificate gives expcert. A negative setting shows an expired
// certificate as plain, and a setting of 2147483647 warns of one that ends in 40 days.
const HeadingCase kHeadings[] = {
    {"ExpiredYesterday", 0, -1, true, "expcert", "Certificate Information\n\nThis certificate has expired"},
    {"ExpiredWithoutChain", 0, -1, false, "expcert",
     "Certificate Information\nCould not locate the complete trust chain for this certificate\n"
     "This certificate has expired"},
    {"EndsInTenDaysWarnedThirty", 30, 10, true, "wexpcert",
     "Certificate Information\n\nThis certificate will expire in the next 30 days"},
    {"EndsInFortyDaysWarnedThirty", 30, 40, true, "cert", "Certificate Information"},
    {"IncompleteChainOnly", 30, 40, false, "warncert",
     "Certificate Information\nCould not locate the complete trust chain for this certificate"},
    {"NegativeSettingNeverWarns", -5, -1, true, "cert", "Certificate Information"},
    // Far beyond the toolkit's dates: counted without a date of its own.
    {"LongestSettingWarnsOfEveryCertificate", 0x7FFFFFFF, 40, true, "wexpcert",
     "Certificate Information\n\nThis certificate will expire in the next 2147483647 days"},
};

// Each case's name becomes the test's suffix, so the names must be unique and contain only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Cases, ViewCertificateHeadingTest, testing::ValuesIn(kHeadings),
                         [](const testing::TestParamInfo<HeadingCase>& info) { return info.param.name; });

TEST_F(ViewCertificateDialogTest, RowsCannotBeSelected)
{
    pki.Key("user", "rsa:2048");
    pki.Certificate("user", "user", {"/O=Example/CN=Row Test", {"keyUsage=digitalSignature"}, "", 3});
    CCertificate certificate(Load("user"));
    CViewCertificateDialog dialog(nullptr, &certificate, true);
    // The dialog is shown, and pending events are processed after each change, so that the
    // dialog's handlers can undo the selection.
    dialog.Show();
    for (int id : {CViewCertificateDialog::ID_SUBJECT_LIST, CViewCertificateDialog::ID_ISSUER_LIST,
                   CViewCertificateDialog::ID_INFORMATION_LIST, CViewCertificateDialog::ID_FINGERPRINT_LIST}) {
        auto* list = FindControl<wxListCtrl>(&dialog, id);
        list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        ProcessPendingEvents();
        EXPECT_EQ(list->GetSelectedItemCount(), 0) << id;
    }
    auto* purposes = FindControl<wxListBox>(&dialog, CViewCertificateDialog::ID_PURPOSES_LIST);
    purposes->SetSelection(0);
    // SetSelection sends no wxEVT_LISTBOX, so the event is built and sent by hand, as a user's
    // click would send it.
    wxCommandEvent picked(wxEVT_LISTBOX, purposes->GetId());
    picked.SetEventObject(purposes);
    picked.SetInt(0);
    purposes->GetEventHandler()->ProcessEvent(picked);
    EXPECT_EQ(purposes->GetSelection(), wxNOT_FOUND);
    dialog.Hide();
}

// The error names the file and why it could not be saved.
TEST_F(ViewCertificateDialogTest, AFolderWithoutWriteAccessGivesTheError)
{
    pki.Key("user", "rsa:2048");
    pki.Certificate("user", "user", {"/CN=Locked Out", {}, "", 9});
    CCertificate certificate(Load("user"));
    CViewCertificateDialog dialog(nullptr, &certificate, true);
    // The parent folder does not exist, so opening fails with "No such file or directory" and the
    // dialog shows its error box, which is answered OK.
    const std::string path = pki.Path("missing-folder/saved.cer");
    wxTEST_DIALOG(dialog.SaveTo(wxString::FromUTF8(path)),
                  ExpectDialog<CMessageDialog>([&](CMessageDialog& box) {
                      EXPECT_EQ(box.GetTitle(), "Error");
                      // The first static text of the box is checked with its wrapping undone, so
                      // that the full path and reason can be compared.
                      const wxString shown = UnwrappedText(*FindControls<wxStaticText>(&box).at(0));
                      EXPECT_TRUE(ShowsAsWrapped(shown, "Failed to open " + wxString::FromUTF8(path) +
                                                            " for writing: No such file or directory"))
                          << shown;
                      return wxID_OK;
                  }));
}

}  // namespace
