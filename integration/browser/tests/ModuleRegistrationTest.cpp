#include <gtest/gtest.h>

#include "integration/browser/BrowserHelper.h"
#include "integration/browser/BrowserProtocol.h"
#include "integration/browser/ModuleRegistration.h"
#include "integration/browser/tests/FirefoxTestProfile.h"
#include "platform/Registry.h"

namespace {

constexpr int kGenerousTimeoutMs = 120000;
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
}

TEST(ModuleRegistration, RefusesWhatWouldChangeNssParameters)
{
    FirefoxTestProfile quoted("Profiles/a\"b");
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath()));
    FirefoxTestProfile backslash("Profiles/a\\b");
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath()));
    FirefoxTestProfile longPath("Profiles/" + std::string(250, 'x'));
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath()));
    FirefoxTestProfile plain;
    EXPECT_FALSE(InstallInFirefoxProfile("relative/firefox"));
}

TEST(ModuleRegistration, NoProfileIsAFailure)
{
    EXPECT_FALSE(InstallInFirefoxProfile(StubBrowserPath()));
    EXPECT_FALSE(UninstallFromFirefoxProfile(StubBrowserPath()));
}

}  // namespace
