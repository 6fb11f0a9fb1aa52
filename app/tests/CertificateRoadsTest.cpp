#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <wx/filedlg.h>

#include "app/tests/DemoRoad.h"
#include "certs/P12Import/ImportP12Dialog.h"
#include "certs/ShowDigitalIDsDialog.h"
#include "certs/tests/TestPki.h"
#include "core/CertificateRegistration.h"
#include "platform/EventObject.h"
#include "platform/Paths.h"
#include "shell/MainMenus.h"
#include "testing/TempRoots.h"

using namespace demo_road;

namespace {

const char kDemoToken[] = "--token-label 'Demo token'";

// The roads of the digital IDs and certificates, on the demo token and the demo user's stores.
class CertificateRoads : public DemoRoadTest {
protected:
    void TypePin(const wxString& pin)
    {
        Dialog login = WaitForDialog("Enter PIN");
        login.SetTextAt(0, pin);
        login.Press(wxID_OK);
    }

    static std::string TokenObjects()
    {
        std::string output;
        EXPECT_EQ(Pkcs11(std::string(kDemoToken) + " --login --pin 1234 --list-objects", &output), 0) << output;
        return output;
    }

    // A digital ID for "Road User", imported onto the demo token (with a label of its own when
    // one is given); returns its certificate.
    CByteBuffer ImportRoadUser(const wxString& label = wxString())
    {
        pki.Key("road", "rsa:2048");
        pki.Certificate("road", "road", {"/CN=Road User", {}, "", 0});
        const std::string file = pki.Pkcs12("road", "road", "road", {}, "secret");
        Choose("Demo token", ID_CMD_IMPORT_DIGITAL_ID);
        Dialog form = WaitForDialog("Import Digital ID");
        form.SetText(CImportP12Dialog::ID_FILE_NAME, file);
        form.SetText(CImportP12Dialog::ID_PASSWORD, "secret");
        if (!label.empty()) {
            form.Check(CImportP12Dialog::ID_CUSTOM_LABEL);
            form.SetText(CImportP12Dialog::ID_LABEL, label);
        }
        form.Press(wxID_OK);
        TypePin("1234");
        Acknowledge("The Digital ID has been imported successfully!");
        WaitUntilIdle();
        return pki.Der("road");
    }

    // Whether the user's "MY" store holds the certificate, as its files say.
    static bool InPersonalStore(const CByteBuffer& certificate)
    {
        const std::string wanted(reinterpret_cast<const char*>(certificate.Data()), certificate.GetSize());
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(platform::UserRoot() + "/certstores/MY", error)) {
            if (entry.path().extension() == ".der" && testing_support::ReadTextFile(entry.path()) == wanted)
                return true;
        }
        return false;
    }

    static void ReinsertDemoToken()
    {
        const std::string sim = "'" + BinPath("kestrova-sim") + "'";
        ASSERT_EQ(RunTool(sim + " remove DEMO0001"), 0);
        ASSERT_EQ(RunTool(sim + " insert DEMO0001 'Kestrova Virtual Reader 0'"), 0);
    }

    // Whether the registration program puts the certificate into "MY" within the road's time.
    static bool RegisteredSoon(const CByteBuffer& certificate)
    {
        const auto deadline = std::chrono::steady_clock::now() + kRoadTimeout;
        while (!InPersonalStore(certificate) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return InPersonalStore(certificate);
    }

    test_pki::TestPki pki;
};

TEST_F(CertificateRoads, DeleteTheTokensDigitalId)
{
    ASSERT_NE(TokenObjects().find("Demo token ID"), std::string::npos);
    Road([&] {
        Choose("Demo token", ID_CMD_SHOW_DIGITAL_IDS);
        Dialog ids = WaitForDialog("Digital IDs");
        ids.SelectRow(CShowDigitalIDsDialog::ID_DIGITALIDS_PERSONAL, "Demo Token User");
        ids.Press(CShowDigitalIDsDialog::ID_DIGITALIDS_DELETE);
        Dialog sure = WaitForDialog("Question");
        EXPECT_TRUE(sure.HasText("Are you sure you want to delete the Digital ID:")) << sure.Text();
        sure.Press(wxID_OK);
        TypePin("1234");
        Acknowledge("The Digital ID was deleted successfully!");
        ids.Press(wxID_OK);
        WaitUntilIdle();
    });
    const std::string objects = TokenObjects();
    EXPECT_EQ(objects.find("Demo token ID"), std::string::npos) << objects;
}

TEST_F(CertificateRoads, ImportDigitalId)
{
    Road([&] { ImportRoadUser(); });
    const std::string objects = TokenObjects();
    EXPECT_NE(objects.find("Certificate Object"), std::string::npos) << objects;
    EXPECT_NE(objects.find("Road User"), std::string::npos) << objects;
    EXPECT_NE(objects.find("Private Key Object"), std::string::npos) << objects;
}

// The registration program registers the token's certificates when the token comes back.
TEST_F(CertificateRoads, AnImportedDigitalIdShowsOnceItsTokenIsInsertedAgain)
{
    Road([&] {
        // The default label ("Road User's Road User ID") is longer than its column holds.
        const CByteBuffer certificate = ImportRoadUser("Road ID");
        ReinsertDemoToken();
        EXPECT_TRUE(RegisteredSoon(certificate));
        Choose(ID_CMD_SHOW_DIGITAL_IDS);
        Dialog ids = WaitForDialog("Digital IDs");
        ids.SelectRow(CShowDigitalIDsDialog::ID_DIGITALIDS_PERSONAL, "Road User");
        ids.Press(wxID_OK);
        WaitUntilIdle();
    });
}

// Manage Tasks closed without a task switched on leaves the registration program running: a
// digital ID imported afterwards is registered when its token comes back.
TEST_F(CertificateRoads, RegistrationGoesOnAfterManageTasksCloses)
{
    Road([&] {
        ASSERT_TRUE(WaitForCertificateRegistration(
            std::chrono::duration_cast<std::chrono::milliseconds>(kRoadTimeout).count()));
        // Held open here, the terminate event tells whether it was signalled even once the
        // program it ended has gone.
        std::unique_ptr<platform::EventObject> terminate;
        ASSERT_EQ(platform::EventObject::OpenNamed(kCertRegTerminateEvent, terminate), platform::EventStatus::Ok);
        Choose(ID_CMD_MANAGE_TASKS);
        WaitForDialog("Manage Tasks").Press(wxID_OK);
        WaitUntilIdle();
        EXPECT_FALSE(terminate->IsSet());
        terminate.reset();
        EXPECT_TRUE(IsCertificateRegistrationRunning());
        const CByteBuffer certificate = ImportRoadUser("Road ID");
        ReinsertDemoToken();
        EXPECT_TRUE(RegisteredSoon(certificate));
    });
}

TEST_F(CertificateRoads, ImportCertificate)
{
    pki.Key("ca", "rsa:2048");
    pki.Certificate("ca", "ca", {"/CN=Road CA", {"basicConstraints=critical,CA:TRUE"}, "", 0});
    pki.Der("ca");
    Road([&] {
        Choose("Demo token", ID_CMD_IMPORT_CERTIFICATE);
        Dialog chooser = WaitForDialog("Import Certificate");
        // The import reads PEM as well as DER: the chooser offers both forms' usual names.
        chooser.Inspect([](wxTopLevelWindow& window) {
            auto* files = dynamic_cast<wxFileDialog*>(&window);
            ASSERT_TRUE(files);
            EXPECT_EQ(files->GetWildcard(),
                      "Certificate Files (*.cer, *.der, *.pem, *.crt)|*.cer;*.der;*.pem;*.crt|All Files (*)|*");
        });
        chooser.SetPath(pki.Path("ca.der"));
        chooser.Press(wxID_OK);
        TypePin("1234");
        Acknowledge("The certificate has been imported successfully!");
        WaitUntilIdle();
    });
    const std::string objects = TokenObjects();
    EXPECT_NE(objects.find("Road CA"), std::string::npos) << objects;
}

TEST_F(CertificateRoads, CleanCertificateCache)
{
    app_test::SeedMachineHive(
        "[HKEY_CURRENT_USER\\Software\\Holvenar\\Kestrova\\2.0\\Cache\\AboutToExpireCertificates]\n"
        "\"Road\"=dword:00000001\n");
    ASSERT_NE(UserHive().find("AboutToExpireCertificates"), std::string::npos);
    Road([&] {
        Choose(ID_CMD_CLEAN_CERTIFICATE_CACHE);
        Dialog sure = WaitForDialog("Question");
        sure.Press(wxID_OK);
        Acknowledge("The cache has been successfully cleaned!");
        WaitUntilIdle();
    });
    EXPECT_EQ(UserHive().find("\\Cache"), std::string::npos) << UserHive();
}

}  // namespace
