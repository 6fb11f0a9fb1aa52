#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/tests/DemoRoad.h"
#include "app/tests/ProgramProcess.h"
#include "integration/browser/ModuleRegistration.h"
#include "integration/browser/tests/FirefoxPackageLayout.h"
#include "integration/browser/tests/FirefoxPackageProfiles.h"
#include "testing/TempRoots.h"

using namespace demo_road;

namespace {

// The command-line modes as a user or an installer script starts them: the program binary with
// a word in its first argument, on the demo set-up. Each mode ends by itself once its task is
// done; the window of a mode that waits for the user belongs to the program's process.
class CommandLineModeRoads : public DemoRoadTest {};

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs the browser installer mode, installs in the first browser it lists and expects success.
void InstallInTheFirstBrowserListed()
{
    ProgramProcess program({"pelquist"});
    const std::string installer = WaitForWindow("Brisquet");
    ASSERT_FALSE(installer.empty());
    // The dialog opens on the list; Home selects its first row, which enables Install.
    EXPECT_TRUE(PressKeys(installer, "Home alt+i"));
    EXPECT_TRUE(PressKeys(WaitForWindow("Success"), "Return"));
    EXPECT_TRUE(PressKeys(installer, "alt+c"));
    EXPECT_EQ(program.WaitForExit(), 0);
}

// The SHA-1 thumbprint of the demo token's certificate, read from the token.
std::string DemoTokenCertificateThumbprint()
{
    const std::string der = DemoPath("token-certificate.der");
    std::string output;
    EXPECT_EQ(Pkcs11("--token-label 'Demo token' --read-object --type cert --id 01 -o " + Quote(der), &output), 0)
        << output;
    EXPECT_EQ(RunTool("openssl x509 -inform DER -in " + Quote(der) + " -noout -fingerprint -sha1 | sed 's/.*=//; s/://g'",
                  &output),
              0);
    return output.substr(0, output.find('\n'));
}

TEST_F(CommandLineModeRoads, SetAboutArtWritesABrandedCopyThatStillRuns)
{
    const std::string png = DemoPath("art.png");
    const std::string copy = DemoPath("trevalo-branded");
    ASSERT_EQ(RunTool("convert -size 40x30 xc:'#2060C0' " + Quote("png:" + png)), 0);
    // The program brands the file it runs from. Without its debugging sections it runs as the
    // built one does at a fraction of the size: the sanitizer's build, copied whole, made the
    // time of this road follow the machine's load.
    const std::string program = DemoPath("trevalo-plain");
    ASSERT_EQ(RunTool("objcopy --strip-debug " + Quote(BinPath("trevalo")) + " " + Quote(program)), 0);
    ProgramProcess branding(program, {"x-setaboutart", png, copy, "ff8000"});
    EXPECT_TRUE(PressKeys(WaitForWindow("Information"), "Return"));
    EXPECT_EQ(branding.WaitForExit(), 0);

    const std::string picture = ReadBytes(png);
    const std::string original = ReadBytes(program);
    const std::string branded = ReadBytes(copy);
    ASSERT_EQ(branded.size(), original.size() + picture.size() + 11);
    EXPECT_TRUE(branded.compare(0, original.size(), original) == 0);
    EXPECT_EQ(branded.substr(original.size(), picture.size()), picture);
    const std::string trailer = branded.substr(branded.size() - 11);
    EXPECT_EQ(trailer.substr(0, 4), std::string("VRH\0", 4));
    EXPECT_EQ(trailer.substr(8), std::string("\xFF\x80\x00", 3));
    // The copy is a program of its own: it runs a mode and ends.
    EXPECT_EQ(RunTool(Quote(copy) + " CleanupSprov"), 0);
}

TEST_F(CommandLineModeRoads, SetAboutArtWithoutANewNameShowsTheMissingArguments)
{
    ProgramProcess program({"-setaboutart", DemoPath("art.png")});
    EXPECT_TRUE(PressKeys(WaitForWindow("Error"), "Return"));
    EXPECT_EQ(program.WaitForExit(), 1);
}

// The demo token's ID expires within the demo's 30 days of warning: the warning lists it, and
// "Don't show this warning again" keeps the next run quiet.
TEST_F(CommandLineModeRoads, ExpirationWarningShowsTheExpiringIdUntilTheUserSilencesIt)
{
    const std::string thumbprint = DemoTokenCertificateThumbprint();
    ASSERT_EQ(thumbprint.size(), 40u);
    {
        ProgramProcess program({"ShowCertificateExpirationWarning"});
        const std::string warning = WaitForWindow("Certificate Expiration Warning");
        ASSERT_FALSE(warning.empty());
        // From the list to "Don't show this warning again", which space ticks.
        EXPECT_TRUE(PressKeys(warning, "Tab space alt+c"));
        EXPECT_EQ(program.WaitForExit(), 0);
    }
    EXPECT_NE(UserHive().find("AboutToExpireCertificates\\" + thumbprint + "]"), std::string::npos) << UserHive();
    ProgramProcess again({"ShowCertificateExpirationWarning"});
    EXPECT_EQ(again.WaitForExit(), 0);
}

TEST_F(CommandLineModeRoads, ExpirationWarningStaysQuietWhileTheProgramRuns)
{
    ProgramProcess program({});
    ASSERT_FALSE(WaitForWindow("Varnholt").empty());
    ProgramProcess warning({"ShowCertificateExpirationWarning"});
    EXPECT_EQ(warning.WaitForExit(), 0);
    EXPECT_EQ(UserHive().find("AboutToExpireCertificates\\"), std::string::npos);
    EXPECT_EQ(program.Terminate(), 0);
}

TEST_F(CommandLineModeRoads, BrowserInstallerModeInstallsTheModuleInTheDemoProfile)
{
    InstallInTheFirstBrowserListed();
    std::string modules;
    EXPECT_EQ(RunTool("modutil -list -dbdir " + Quote("sql:" + FirefoxProfile()), &modules), 0) << modules;
    EXPECT_NE(modules.find("Kestrova PKCS #11 Library"), std::string::npos) << modules;
}

TEST_F(CommandLineModeRoads, BrowserInstallerModeInstallsThePackagedFirefoxInTheProfileItOpens)
{
    // Firefox as the system's package installs it, found by its wrapper script and its link.
    const FirefoxPackageLayout package(DemoPath("package"));
    setenv("KESTROVA_BROWSER_PATH", package.BrowserFolders().c_str(), 1);
    const FirefoxPackageProfiles profiles(package.ProgramFolder());
    ASSERT_TRUE(profiles.Created());
    InstallInTheFirstBrowserListed();
    EXPECT_EQ(profiles.Own().CountModules(kBrowserModuleName), 1u) << profiles.Own().ListModules();
    EXPECT_EQ(profiles.Fallback().CountModules(kBrowserModuleName), 0u) << profiles.Fallback().ListModules();
}

TEST_F(CommandLineModeRoads, EntrustInstallerModeWritesBothEntries)
{
    ProgramProcess program({"vantrosk"});
    EXPECT_TRUE(PressKeys(WaitForWindow("Vantrosk"), "alt+i"));
    EXPECT_TRUE(PressKeys(WaitForWindow("Information"), "Return"));
    EXPECT_EQ(program.WaitForExit(), 0);
    const std::string ini = ReadBytes(DemoPath("machine/windows/Entrust.ini"));
    const std::string module = DemoPath("machine/windows/system32/BRELVANTO.DLL");
    EXPECT_NE(ini.find("CryptokiLibraryNT=" + module + "\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("CryptokiLibrary95=" + module + "\r\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("other.dll"), std::string::npos) << ini;
}

TEST_F(CommandLineModeRoads, CleanupSprovRemovesTheStoreProviderQuietly)
{
    ASSERT_NE(MachineHive().find("kvMYProv]"), std::string::npos);
    ProgramProcess program({"CleanupSprov"});
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_EQ(MachineHive().find("kvMYProv]"), std::string::npos) << MachineHive();
    EXPECT_EQ(MachineHive().find("kvProv.MY"), std::string::npos);
    EXPECT_EQ(UserHive().find("kvProv.MY"), std::string::npos);
}

}  // namespace
