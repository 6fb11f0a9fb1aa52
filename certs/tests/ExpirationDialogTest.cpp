#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/defs.h>
#include <wx/snglinst.h>
#include <wx/stattext.h>

#include "certs/DigitalID.h"
#include "certs/DigitalIDFeatures.h"
#include "certs/DigitalIDLookup.h"
#include "certs/ExpirationDialog.h"
#include "shell/tests/HeldStore.h"
#include "certs/tests/TestPki.h"
#include "core/CryptokiLibrary.h"
#include "platform/CertStore.h"
#include "platform/Paths.h"
#include "shell/MessageDialog.h"
#include "shell/Trevalo.h"
#include "shell/tests/AppUnderTest.h"
#include "testing/WriteFailures.h"

using namespace testing_support;
using namespace app_test;

namespace {

// Digital IDs of "MY" on token 0001 of the simulated module, with a warning period of 30 days.
class ExpirationDialogTest : public GuiTest {
protected:
    void SetUp() override
    {
        SeedMachineHive("[" + PRODUCT_KEY_32 + "\\Expiration]\n\"WarnDaysInAdvance\"=dword:0000001e\n");
        Sim("add-reader 'Reader A'");
        Sim("create 0001 --label Alice --pin 1234 --puk 12345678 --insert 'Reader A'");
    }

    void TearDown() override
    {
        StopCryptokiLibrary();
        DestroyCryptokiLibrary();
        test_pki::ForgetTokensAndStores();
        GuiTest::TearDown();
    }

    // A certificate valid for that many days, in "MY" and on the token.
    void Identity(const std::string& name, int days)
    {
        pki.Key(name, "rsa:1024");
        pki.Run("openssl req -x509 -new -config /dev/null -days " + std::to_string(days) + " -key " +
                pki.Path(name + ".key") + " -subj '/CN=" + name + "' -out " + pki.Path(name + ".pem"));
        const CByteBuffer der = pki.Der(name);
        ASSERT_TRUE(platform::CCertStore::OpenSystem("MY")->Add(ToCertBytes(der), {}, false));
        Sim("add-object 0001 --class certificate --file " + pki.Path(name + ".der") + " --id 01");
    }

    // The thumbprint as openssl prints it, without its colons.
    std::string Fingerprint(const std::string& name)
    {
        const std::string out = pki.Path(name + ".sha1");
        pki.Run("openssl x509 -in " + pki.Path(name + ".pem") + " -noout -fingerprint -sha1 -out " + out);
        std::string text = testing_support::ReadTextFile(out);
        text = text.substr(text.find('=') + 1);
        text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
        text.erase(text.find_last_not_of("\r\n") + 1);
        return text;
    }

    static std::string UserHive() { return testing_support::ReadTextFile(platform::UserRoot() + "/registry/HKCU.reg"); }

    test_pki::TestPki pki;
};

}  // namespace

TEST_F(ExpirationDialogTest, ListsTheTokenCertificatesWithinThePeriod)
{
    const struct {
        std::vector<int> days;
        int rows;
    } cases[] = {{{}, 0}, {{400}, 0}, {{10}, 1}, {{10, 400, 20}, 2}};
    int made = 0;
    for (const auto& item : cases) {
        platform::CCertStore::OpenSystem("MY");
        for (const int days : item.days)
            Identity("Id" + std::to_string(made++), days);
        CExpirationDialog dialog(nullptr, true);
        EXPECT_EQ(dialog.GetCertificateCount(), item.rows);
        // Each round starts from an empty store.
        auto store = platform::CCertStore::OpenSystem("MY");
        for (const auto& certificate : store->Enumerate())
            store->Remove(*certificate);
    }
}

// The list takes the keys with its first row chosen: View Certificate is ready at once, and the
// first arrow key moves from that row.
TEST_F(ExpirationDialogTest, TheListStartsOnItsFirstRow)
{
    Identity("First", 10);
    Identity("Second", 20);
    CExpirationDialog dialog(nullptr, true);
    ASSERT_EQ(dialog.GetCertificateCount(), 2);
    auto* list = FindControl<wxListCtrl>(&dialog, CExpirationDialog::ID_EXPIRATION_LIST);
    EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 0);
    EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED), 0);
    EXPECT_TRUE(FindControl<wxButton>(&dialog, CExpirationDialog::ID_EXPIRATION_VIEW)->IsEnabled());
}

// The scan looks the certificates up on the tokens while another process holds the store: it
// waits behind its busy box with the window answering, and lists the certificate once the store
// is free.
TEST_F(ExpirationDialogTest, TheScanWaitsForAStoreAnotherProcessHoldsWithTheWindowAnswering)
{
    Identity("Soon", 10);
    HeldStore store;
    ASSERT_TRUE(store.Hold(HeldStore::kReadersAndTokens));
    CExpirationDialog dialog(nullptr, true);
    EXPECT_TRUE(store.AnsweredBehindTheBox());
    ASSERT_EQ(dialog.GetCertificateCount(), 1);
    EXPECT_EQ(dialog.GetCertificate(0).SubjectName, "Soon");
}

TEST_F(ExpirationDialogTest, DontWarnAgainIsRememberedPerCertificateAndHonoured)
{
    Identity("Soon", 10);
    Identity("Later", 20);
    {
        CExpirationDialog dialog(nullptr, true);
        ASSERT_EQ(dialog.GetCertificateCount(), 2);
        auto* check = FindControlByName<wxCheckBox>(&dialog, "check");
        ASSERT_NE(check, nullptr);
        check->SetValue(true);
    }
    const std::string hive = UserHive();
    for (const char* name : {"Soon", "Later"}) {
        EXPECT_NE(hive.find("\\Cache\\AboutToExpireCertificates\\" + Fingerprint(name) + "]"), std::string::npos)
            << name << "\n" << hive;
    }
    EXPECT_NE(hive.find("\"ValidTo\"=dword:"), std::string::npos) << hive;
    CExpirationDialog again(nullptr, true);
    EXPECT_EQ(again.GetCertificateCount(), 0);
    // Opened from the digital IDs dialog there is no check box, and the check lists every ID the
    // list marks, the remembered ones too: what the user asked for is not left out.
    Identity("Third", 5);
    CExpirationDialog fromDialog(nullptr, false);
    EXPECT_EQ(fromDialog.GetCertificateCount(), 3);
    EXPECT_EQ(FindControlByName<wxCheckBox>(&fromDialog, "check"), nullptr);
}

// The check from the digital IDs list and the list agree: the check counts every ID the list marks
// as expired or about to expire, on a token or kept on this computer, remembered at start-up or not.
TEST_F(ExpirationDialogTest, TheCheckCountsEveryIdTheListMarks)
{
    Identity("Remembered", 10);
    {
        CExpirationDialog startup(nullptr, true);
        ASSERT_EQ(startup.GetCertificateCount(), 1);
        FindControlByName<wxCheckBox>(&startup, "check")->SetValue(true);
    }
    Identity("OnToken", 20);
    Identity("Later", 400);
    pki.Key("Computer", "rsa:1024");
    pki.Run("openssl req -x509 -new -config /dev/null -days 5 -key " + pki.Path("Computer.key") +
            " -subj '/CN=Computer' -out " + pki.Path("Computer.pem"));
    ASSERT_TRUE(platform::CCertStore::OpenSystem("MY")->Add(ToCertBytes(pki.Der("Computer")), {}, false));

    struct Marked : IDigitalIDSink {
        void AddDigitalID(std::unique_ptr<CDigitalID> record) override
        {
            if (record->AboutToExpire || record->Expired)
                names.push_back(record->SubjectName);
        }
        std::vector<wxString> names;
    } list;
    ASSERT_TRUE(EnumerateSystemDigitalIDs(list));
    std::sort(list.names.begin(), list.names.end());
    EXPECT_EQ(list.names, (std::vector<wxString>{"Computer", "OnToken", "Remembered"}));

    const struct {
        bool startup;
        std::vector<wxString> names;
    } cases[] = {{false, list.names}, {true, {"OnToken"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startup);
        CExpirationDialog dialog(nullptr, c.startup);
        std::vector<wxString> names;
        for (int row = 0; row < dialog.GetCertificateCount(); ++row)
            names.push_back(dialog.GetCertificate(static_cast<size_t>(row)).SubjectName);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(ExpirationDialogTest, LeavingTheBoxClearRemembersNothing)
{
    Identity("Soon", 10);
    { CExpirationDialog dialog(nullptr, true); }
    EXPECT_EQ(UserHive().find("AboutToExpireCertificates"), std::string::npos);
    CExpirationDialog again(nullptr, true);
    EXPECT_EQ(again.GetCertificateCount(), 1);
}

// A warning that cannot be switched off says so in a box that names why, and nothing is kept.
TEST_F(ExpirationDialogTest, ARememberingThatCannotBeSavedIsToldWithItsReason)
{
    Identity("Soon", 10);
    const std::string hive = platform::UserRoot() + "/registry/HKCU.reg";
    for (const WriteFailure& item : HiveWriteFailures(hive, 64)) {
        SeedMachineHive("[HKEY_CURRENT_USER\\Software\\Seed]\n\"Seed\"=dword:00000001\n");
        auto dialog = std::make_unique<CExpirationDialog>(nullptr, true);
        ASSERT_EQ(dialog->GetCertificateCount(), 1) << item.name;
        FindControlByName<wxCheckBox>(dialog.get(), "check")->SetValue(true);
        wxString told;
        {
            const std::unique_ptr<WriteLimit> limit = item.force();
            wxTEST_DIALOG(dialog.reset(), ExpectDialog<CMessageDialog>([&told](CMessageDialog& box) {
                              told = UnwrappedText(*FindControls<wxStaticText>(&box).front());
                              return wxID_OK;
                          }));
        }
        std::filesystem::remove(hive + ".lock");
        EXPECT_NE(told.Find("Failed to disable the warning on all Digital IDs"), wxNOT_FOUND) << item.name << ": " << told;
        EXPECT_NE(told.Find(item.why), wxNOT_FOUND) << item.name << ": " << told;
        EXPECT_EQ(UserHive().find("AboutToExpireCertificates"), std::string::npos) << item.name;
    }
}

TEST_F(ExpirationDialogTest, TheModeShowsTheWarningOnlyWhenItShould)
{
    Identity("Soon", 10);
    TrevaloUnderTest app;
    wxTEST_DIALOG(EXPECT_EQ(RunExpirationWarning(*app.operator->()), 0),
                  ExpectDialog<CExpirationDialog>([](CExpirationDialog& dialog) {
                      EXPECT_EQ(dialog.GetCertificateCount(), 1);
                      return wxID_OK;
                  }));
    {
        // The main program runs for this user (another process holds its lock): nothing is shown.
        int held[2];
        int release[2];
        ASSERT_EQ(pipe(held), 0);
        ASSERT_EQ(pipe(release), 0);
        const pid_t program = fork();
        if (program == 0) {
            wxSingleInstanceChecker running;
            char byte = running.Create(SingleInstanceName(), platform::RuntimeRoot()) ? 1 : 0;
            (void)!write(held[1], &byte, 1);
            (void)!read(release[0], &byte, 1);
            _exit(0);
        }
        char byte = 0;
        ASSERT_EQ(read(held[0], &byte, 1), 1);
        ASSERT_EQ(byte, 1);
        EXPECT_EQ(RunExpirationWarning(*app.operator->()), 0);
        (void)!write(release[1], &byte, 1);
        waitpid(program, nullptr, 0);
        for (const int end : {held[0], held[1], release[0], release[1]})
            close(end);
    }
    SeedMachineHive("[" + PRODUCT_KEY_32 + "]\n\"CheckDigitalIDExpiration\"=dword:00000000\n");
    EXPECT_EQ(RunExpirationWarning(*app.operator->()), 0);
}
