#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "integration/browser/BrowserHelper.h"
#include "integration/browser/BrowserProtocol.h"
#include "integration/browser/FirefoxProfile.h"
#include "integration/browser/ModuleRegistration.h"
#include "integration/browser/tests/FirefoxPackageLayout.h"
#include "integration/browser/tests/FirefoxPackageProfiles.h"
#include "integration/browser/tests/FirefoxStartupCases.h"
#include "integration/browser/tests/FirefoxTestProfile.h"
#include "platform/Registry.h"
#include "testing/TimeLimits.h"

namespace {

constexpr int kGenerousTimeoutMs = testing_support::HangLimit(std::chrono::milliseconds(120000)).count();
const std::string kBrisquet = std::string(KESTROVA_BIN_DIR) + "/brisquet";

std::string ModuleLine()
{
    return std::string("library name: ") + KESTROVA_BIN_DIR + "/libquilmora.so";
}

TEST(ModuleRegistration, InstallAndUninstallInProcessAsModutilSeesIt)
{
    FirefoxTestProfile profile;
    ASSERT_TRUE(profile.Created());
    ASSERT_TRUE(InstallInFirefoxProfile(StubBrowserPath()));
    const std::string listing = profile.ListModules();
    EXPECT_NE(listing.find(kBrowserModuleName), std::string::npos) << listing;
    EXPECT_NE(listing.find(ModuleLine()), std::string::npos) << listing;

    ASSERT_TRUE(InstallInFirefoxProfile(StubBrowserPath()));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 1u);

    ASSERT_TRUE(UninstallFromFirefoxProfile(StubBrowserPath()));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 0u) << profile.ListModules();
    // Nothing left to delete: still a success.
    EXPECT_TRUE(UninstallFromFirefoxProfile(StubBrowserPath()));
}

TEST(ModuleRegistration, InstallAndUninstallThroughBrisquetAsModutilSeesIt)
{
    FirefoxTestProfile profile;
    ASSERT_TRUE(profile.Created());
    ASSERT_TRUE(RunBrowserHelperProgram(kBrisquet, browser_protocol::kInstallCommand, StubBrowserPath(), kGenerousTimeoutMs));
    EXPECT_NE(profile.ListModules().find(ModuleLine()), std::string::npos) << profile.ListModules();

    ASSERT_TRUE(RunBrowserHelperProgram(kBrisquet, browser_protocol::kUninstallCommand, StubBrowserPath(), kGenerousTimeoutMs));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 0u) << profile.ListModules();
}

TEST(ModuleRegistration, ProfileInAFolderWithUtf8NameAndBlanks)
{
    FirefoxTestProfile profile("Profiles/pr\xc3\xb6 fil");
    ASSERT_TRUE(profile.Created());
    ASSERT_TRUE(InstallInFirefoxProfile(StubBrowserPath()));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 1u) << profile.ListModules();
}

TEST(ModuleRegistration, ClientLibraryRegisteredChoosesItsModuleFile)
{
    EXPECT_FALSE(IsClientLibraryRegistered());
    EXPECT_EQ(ChosenModuleFile(), "quilmora.dll");
    std::string error;
    ASSERT_EQ(platform::RegistryImportText("Windows Registry Editor Version 5.00\n\n"
                                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Holvenar\\Kestrova\\2.0\\Files]\n"
                                           "\"ravavorered.dll\"=dword:00000000\n",
                                           &error),
              platform::kRegistryOk)
        << error;
    EXPECT_TRUE(IsClientLibraryRegistered());
    EXPECT_EQ(ChosenModuleFile(), "ravavorered.dll");
    // The machine registry outlives the test: the tests after it register the token module.
    ASSERT_EQ(platform::RegistryImportText("Windows Registry Editor Version 5.00\n\n"
                                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Holvenar\\Kestrova\\2.0\\Files]\n"
                                           "\"ravavorered.dll\"=-\n",
                                           &error),
              platform::kRegistryOk)
        << error;
    EXPECT_FALSE(IsClientLibraryRegistered());
}

TEST(ModuleRegistration, RefusesWhatWouldChangeNssParameters)
{
    RegistrationError why = RegistrationError::None;
    FirefoxTestProfile quoted("Profiles/a\"b");
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath(), &why));
    EXPECT_EQ(why, RegistrationError::ProfilePathUnusable);
    FirefoxTestProfile backslash("Profiles/a\\b");
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath(), &why));
    EXPECT_EQ(why, RegistrationError::ProfilePathUnusable);
    FirefoxTestProfile longPath("Profiles/" + std::string(250, 'x'));
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath(), &why));
    EXPECT_EQ(why, RegistrationError::TextTooLong);
    FirefoxTestProfile plain;
    EXPECT_FALSE(InstallInFirefoxProfile("relative/firefox", &why));
    EXPECT_EQ(why, RegistrationError::PathNotAbsolute);
}

// The installation group of the stand-in browser, as Firefox would name it.
std::string StubInstallGroup()
{
    return "Install" + StubBrowserHash();
}

TEST(ModuleRegistration, TheChosenBrowsersOwnInstallationGroupDecides)
{
    FirefoxTestProfile other("Profiles/other");
    FirefoxTestProfile ours("Profiles/ours");
    ASSERT_TRUE(other.Created() && ours.Created());
    ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini",
        "[Install3B6073811A6ABF12]\nDefault=Profiles/other\n\n[" + StubInstallGroup() + "]\nDefault=Profiles/ours\n\n"
        "[Profile0]\nName=other\nIsRelative=1\nPath=Profiles/other\nDefault=1\n\n[Profile1]\nName=ours\nIsRelative=1\n"
        "Path=Profiles/ours\n"));
    ASSERT_TRUE(InstallInFirefoxProfile(StubBrowserPath()));
    EXPECT_EQ(ours.CountModules(kBrowserModuleName), 1u) << ours.ListModules();
    EXPECT_EQ(other.CountModules(kBrowserModuleName), 0u) << other.ListModules();
}

// Installs and uninstalls through either route and every path that starts the package's program.
void ChangesReachTheOwnProfileOnly(const FirefoxPackageLayout& package, const FirefoxTestProfile& own,
                                   const FirefoxTestProfile& fallback)
{
    const struct {
        const char* name;
        std::function<bool(const std::string&, bool)> change;
    } routes[] = {
        {"in this process",
         [](const std::string& browser, bool install) {
             return install ? InstallInFirefoxProfile(browser) : UninstallFromFirefoxProfile(browser);
         }},
        {"through Brisquet",
         [](const std::string& browser, bool install) {
             return RunBrowserHelperProgram(kBrisquet, install ? browser_protocol::kInstallCommand
                                                               : browser_protocol::kUninstallCommand,
                                            browser, kGenerousTimeoutMs);
         }},
    };
    for (const auto& route : routes) {
        for (const std::string& browser : {package.Wrapper(), package.Link(), package.Program()}) {
            SCOPED_TRACE(std::string(route.name) + ": " + browser);
            ASSERT_TRUE(route.change(browser, true));
            EXPECT_EQ(own.CountModules(kBrowserModuleName), 1u) << own.ListModules();
            EXPECT_EQ(fallback.CountModules(kBrowserModuleName), 0u) << fallback.ListModules();
            ASSERT_TRUE(route.change(browser, false));
            EXPECT_EQ(own.CountModules(kBrowserModuleName), 0u) << own.ListModules();
        }
    }
}

TEST(ModuleRegistration, PackagedFirefoxByItsWrapperOrLinkGetsTheModuleInItsOwnProfile)
{
    const FirefoxPackageLayout package(std::string(std::getenv("HOME")) + "/package");
    for (const InstallGroupFile file : {InstallGroupFile::ProfilesIni, InstallGroupFile::InstallsIni}) {
        SCOPED_TRACE(InstallGroupFileName(file));
        const FirefoxPackageProfiles profiles(package.ProgramFolder(), file);
        ASSERT_TRUE(profiles.Created());
        ChangesReachTheOwnProfileOnly(package, profiles.Own(), profiles.Fallback());
    }
}

TEST(ModuleRegistration, BrowserThatDoesNotExistChangesNothing)
{
    FirefoxTestProfile profile;
    ASSERT_TRUE(profile.Created());
    EXPECT_FALSE(InstallInFirefoxProfile("/nonexistent/firefox"));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 0u) << profile.ListModules();
    ASSERT_TRUE(InstallInFirefoxProfile(StubBrowserPath()));
    EXPECT_FALSE(UninstallFromFirefoxProfile("/nonexistent/firefox"));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 1u) << profile.ListModules();
}

TEST(ModuleRegistration, EmptyProfilePathIsRefusedAndTheDataFolderLeftAlone)
{
    FirefoxTestProfile profile;
    // A browser that opened the data folder as its profile left its compatibility.ini there.
    ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini",
                                               "[Profile0]\nName=x\nIsRelative=1\nPath=\nDefault=1\n"));
    ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "compatibility.ini", CompatibilityIni("")));
    RegistrationError why = RegistrationError::None;
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath(), &why));
    EXPECT_EQ(why, RegistrationError::EmptyProfilePath);
    EXPECT_FALSE(std::filesystem::exists(FirefoxDataFolder() + "pkcs11.txt"));
    EXPECT_FALSE(std::filesystem::exists(FirefoxDataFolder() + "cert9.db"));
}

TEST(ModuleRegistration, ManyGroupsAreAnsweredWithinTrevalosReplyLimit)
{
    FirefoxTestProfile profile("Profiles/last");
    ASSERT_TRUE(profile.Created());
    std::string text;
    for (int i = 0; i < 60000; ++i) {
        const std::string number = std::to_string(i);
        text += "[Profile" + number + "]\nName=p" + number + "\nIsRelative=1\nPath=Profiles/p" + number + "\nDefault=0\n\n";
    }
    text += "[Profile60000]\nName=last\nIsRelative=1\nPath=Profiles/last\nDefault=1\n";
    ASSERT_TRUE(testing_support::WriteTextFile(FirefoxDataFolder() + "profiles.ini", text));
    // The reply limit Trevalo gives Brisquet before it gives up on it.
    constexpr int kTrevaloReplyLimitMs = 30000;
    ASSERT_TRUE(RunBrowserHelperProgram(kBrisquet, browser_protocol::kInstallCommand, StubBrowserPath(),
                                        kTrevaloReplyLimitMs));
    EXPECT_EQ(profile.CountModules(kBrowserModuleName), 1u) << profile.ListModules();
}

TEST(ModuleRegistration, NoProfileIsAFailure)
{
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath()));
    EXPECT_FALSE(UninstallFromFirefoxProfile(StubBrowserPath()));
}

}  // namespace
