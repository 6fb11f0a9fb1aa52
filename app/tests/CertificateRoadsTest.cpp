#include <string>

#include "app/tests/DemoRoad.h"
#include "certs/P12Import/ImportP12Dialog.h"
#include "certs/tests/TestPki.h"
#include "shell/MainMenus.h"

using namespace demo_road;

namespace {

const char kDemoToken[] = "--token-label 'Demo token'";

// The roads of the digital IDs and certificates, on the demo token and the demo user's stores.
class CertificateRoads : public DemoRoadTest {
protected:
    void Acknowledge(const wxString& text)
    {
        Dialog done = WaitForDialog("Information");
        EXPECT_TRUE(done.HasText(text)) << done.Text();
        done.Press(wxID_OK);
    }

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

    test_pki::TestPki pki;
};

TEST_F(CertificateRoads, ImportDigitalId)
{
    pki.Key("road", "rsa:2048");
    pki.Certificate("road", "road", {"/CN=Road User", {}, "", 0});
    const std::string file = pki.Pkcs12("road", "road", "road", {}, "secret");
    Road([&] {
        Choose("Demo token", ID_CMD_IMPORT_DIGITAL_ID);
        Dialog form = WaitForDialog("Import Digital ID");
        form.SetText(CImportP12Dialog::ID_FILE_NAME, file);
        form.SetText(CImportP12Dialog::ID_PASSWORD, "secret");
        form.Press(wxID_OK);
        TypePin("1234");
        Acknowledge("The Digital ID has been imported successfully!");
        WaitUntilIdle();
    });
    const std::string objects = TokenObjects();
    EXPECT_NE(objects.find("Certificate Object"), std::string::npos) << objects;
    EXPECT_NE(objects.find("Road User"), std::string::npos) << objects;
    EXPECT_NE(objects.find("Private Key Object"), std::string::npos) << objects;
}

TEST_F(CertificateRoads, ImportCertificate)
{
    pki.Key("ca", "rsa:2048");
    pki.Certificate("ca", "ca", {"/CN=Road CA", {"basicConstraints=critical,CA:TRUE"}, "", 0});
    pki.Der("ca");
    Road([&] {
        Choose("Demo token", ID_CMD_IMPORT_CERTIFICATE);
        Dialog chooser = WaitForDialog("Import Certificate");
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
        Acknowledge("The cache has been sucessfully cleaned !");
        WaitUntilIdle();
    });
    EXPECT_EQ(UserHive().find("\\Cache"), std::string::npos) << UserHive();
}

}  // namespace
